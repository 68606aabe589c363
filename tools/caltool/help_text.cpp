/*
 * Holds the texts printed for --help. programHelp describes the whole program and lists the
 * commands. commandHelp gives the usage, the behaviour and the options of one command. Both end
 * with the shared exit-status text, so every help output states the same rules. A name that is no
 * command gets an empty string and no status text, and that empty result is how a caller can tell
 * such a name apart.
 */
#include "caltool/help_text.h"

namespace caltool {

namespace {

// This text is kept once and appended to the program help and to every command's help. The
// statuses, the --strict rule and the count of 5 warnings of each kind that it states describe
// what the commands do and report.
const char* const statusText =
    "Exit status: 0 done (warnings too), 1 error, 2 wrong command line, 3 check\n"
    "found warnings. --strict makes warnings errors (status 1) in every command.\n"
    "Of each kind of warning the first 5 are shown; --all-warnings shows all.\n";

}  // namespace

// The first literal is wrapped in std::string so that + appends statusText; two character pointers
// cannot be added with +.
std::string programHelp() {
    return std::string(
               "kra64-cal: check, show, plot, evaluate, make and fit KRA64 calibration files\n"
               "(.kracal3) with the module's own loader and arithmetic.\n"
               "\n"
               "Usage: kra64-cal COMMAND [ARGUMENTS]\n"
               "\n"
               "Commands:\n"
               "  check FILE...                  load each file as a simulation start does\n"
               "  show FILE                      unit, mode, selection and the 8 x 8 table\n"
               "                                 of curves\n"
               "  plot FILE -o PICTURE.svg       all 64 curves in one picture\n"
               "  eval FILE --position ROW,COLUMN [VALUE...]\n"
               "                                 calibrated values of raw values\n"
               "  make TABLE.csv -o FILE.kracal3 a calibration file from a table of points\n"
               "  fit LOADS.csv -o FILE.kracal3  a calibration file from recordings made\n"
               "                                 under known loads\n"
               "\n"
               "kra64-cal COMMAND --help tells more about a command.\n") +
           statusText;
}

// Each known command sets text in its own branch and falls through to the shared ending. An
// unknown name returns from inside the chain, before statusText is added.
std::string commandHelp(const std::string& command) {
    std::string text;
    if (command == "check") {
        // Describes loading each file as a simulation start does, with the kinds of warning a file
        // that loads can get and the status 3 that warnings give.
        text =
            "Usage: kra64-cal check [--strict] FILE...\n"
            "\n"
            "Loads each file exactly as the module does at a simulation start. A file that\n"
            "fails gets the text the module would show on \"$Error\". A file that loads gets\n"
            "\"ok\" and a warning for each thing that loads but will surprise: a\n"
            "not-a-number x or y, points with equal x, y that does not rise or fall\n"
            "throughout, a single-point curve (the line through the origin), a column\n"
            "sensitivity outside 0..63, and diagonal positions (the output pins) without a\n"
            "curve while others have one. Warnings give exit status 3.\n"
            "\n"
            "  --strict   warnings count as errors\n";
    } else if (command == "show") {
        // Describes show's report: the unit, the enable mode, the selection, the points and x and
        // y range of each of the 8 x 8 positions, and the column sensitivities, with diagonal
        // positions marked by *.
        text =
            "Usage: kra64-cal show [--strict] FILE\n"
            "\n"
            "Prints the unit, the enable mode, the selected positions and, for each of the\n"
            "8 x 8 positions, the number of points and the x and y range of its curve, with\n"
            "each column's sensitivity. Positions on the diagonal (row j, column j, shown on\n"
            "the output \"Sensor j\") are marked with *. The file's warnings follow.\n"
            "\n"
            "  --strict   warnings count as errors\n";
    } else if (command == "plot") {
        // Describes plot. Here --strict still writes the picture, while make and fit write no file
        // under --strict.
        text =
            "Usage: kra64-cal plot [--strict] FILE -o PICTURE.svg\n"
            "\n"
            "Draws all 64 curves in their 8 x 8 places, in one SVG picture that any browser\n"
            "opens (or rsvg-convert turns into PNG): support points as dots, the curve as\n"
            "the module evaluates it (dashed where it extrapolates beyond the first and\n"
            "last point), the diagonal positions (the output pins) framed. All places\n"
            "share one scale, given on the outer axes.\n"
            "\n"
            "  -o, --output PICTURE.svg   the picture to write (replaced when it exists)\n"
            "  --strict                   warnings count as errors (the picture is\n"
            "                             written)\n";
    } else if (command == "eval") {
        // Describes eval. Raw values come from the arguments or, when none are given, from
        // standard input one per line, and each output line holds the raw and the calibrated value
        // separated by a tab.
        text =
            "Usage: kra64-cal eval [--strict] FILE --position ROW,COLUMN [VALUE...]\n"
            "\n"
            "Prints, for each raw value, the raw value as single precision and the\n"
            "calibrated value, tab-separated, exactly as the module computes them. Without\n"
            "VALUEs, the raw values are read from standard input, one per line. Numbers use\n"
            "a period. A position without a curve passes raw values unchanged (on a\n"
            "diagonal position the output pin then shows them multiplied by 100); a\n"
            "warning says so.\n"
            "\n"
            "  -p, --position ROW,COLUMN   the matrix position, both 0..7\n"
            "  --strict                    warnings count as errors\n";
    } else if (command == "make") {
        // Describes make: the row,column,x,y table format, the single-precision storage and the
        // check through the loader. A table given as - is read from standard input.
        text =
            "Usage: kra64-cal make [OPTIONS] TABLE.csv -o FILE.kracal3\n"
            "\n"
            "Builds a calibration file from a table of lines row,column,x,y (row and column\n"
            "0..7, numbers with a period; a header line and blank lines are allowed). Each\n"
            "value is stored as the single-precision number the module will use, written\n"
            "so that it reads back exactly. Points may come in any order; among points of\n"
            "equal x the table's order is kept. A bad line is named and no file is\n"
            "written. The file is checked through the module's loader before it replaces\n"
            "an existing one. TABLE - reads the table from standard input.\n"
            "\n"
            "  -o, --output FILE.kracal3      the file to write\n"
            "  --unit U                       the unit of the calibrated values (default N)\n"
            "  --enable-mode M                0, 1 or 2 (default 0)\n"
            "  --sensitivity COLUMN=S         a column's sensitivity (default 31);\n"
            "                                 repeatable\n"
            "  --select ROW,COLUMN            a position of the custom selection;\n"
            "                                 repeatable\n"
            "  --strict                       warnings count as errors: no file is written\n";
    } else if (command == "fit") {
        // Lists exactly the options that fitOptions accepts: --strict, --all-warnings,
        // --allow-drift, -o/--output, --unit, --enable-mode, --select, --trim and --plot. Its
        // stated limits match that parser: a trim from 0 to 45, an enable mode of 0, 1 or 2, and
        // the unit N by default. The two line forms and the # comments match what readLoadTable
        // accepts.
        text =
            "Usage: kra64-cal fit [OPTIONS] LOADS.csv -o FILE.kracal3\n"
            "\n"
            "Builds a calibration file from kra64-scope recordings made under known loads.\n"
            "LOADS.csv names each recording and its load, one line each:\n"
            "  RECORDING,LOAD              the load on every position of the array\n"
            "  RECORDING,ROW,COLUMN,LOAD   the load on one position (row, column 0..7)\n"
            "(numbers with a period; a header line, blank lines and # comments allowed).\n"
            "A recording's path is taken from the folder of LOADS.csv. A load given twice\n"
            "for a position of one recording is an error.\n"
            "\n"
            "Of each recording the steady part is used: the first and last 10 % of its\n"
            "frames are dropped (--trim), at least 10 must remain. A sensor whose mean\n"
            "moves between the two halves of the steady part by more than its spread (and\n"
            "by more than noise explains) still drifts: the recording is refused. Each\n"
            "sensor's mean is taken as the module reads it (device value / 2.5), with its\n"
            "spread (standard deviation). Each position gets a point per load: x the mean,\n"
            "y the load; equal loads of several recordings make one point.\n"
            "\n"
            "The file sets each column's sensitivity to the one its recordings were made\n"
            "at (the columns sens0 ... sens7; a recording without them counts as made at\n"
            "31, with a warning). A sensitivity that changes within a recording, a value\n"
            "that is no finite number or a recording that cannot be read is an error: no\n"
            "file is written. Warnings: readings that do not rise with the load, spreads\n"
            "that together reach a quarter of the step between two loads, a column\n"
            "recorded at different sensitivities, and what check warns about. The file is\n"
            "written and checked as make writes it.\n"
            "\n"
            "  -o, --output FILE.kracal3   the file to write\n"
            "  --plot PICTURE.svg          the curves with the measured points and their\n"
            "                              spread (bars of 2 spreads to either side)\n"
            "  --trim PERCENT              dropped at each end of a recording, 0 to 45\n"
            "                              (default 10)\n"
            "  --allow-drift               a drifting sensor gives a warning, not an error\n"
            "  --unit U                    the unit of the loads (default N)\n"
            "  --enable-mode M             0, 1 or 2 (default 0)\n"
            "  --select ROW,COLUMN         a position of the custom selection; repeatable\n"
            "  --strict                    warnings count as errors: no file is written\n"
            "  --all-warnings              every warning, not 5 of each kind\n";
    } else {
        // No status text here, so the result is empty only for a name that is no command.
        return "";
    }
    // A blank line separates the command's text from the status text.
    return text + "\n" + statusText;
}

}  // namespace caltool
