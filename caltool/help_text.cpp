/*
 * Holds the help texts of the command line tool: one for the whole program and one per command,
 * each ending with the same exit-status paragraph. commandHelp returns an empty string for a
 * command it does not know, which a caller can tell apart from real help.
 */
#include "caltool/help_text.h"

namespace caltool {

namespace {

// Repeats the values of ExitStatus in exit_status.h and the rule of combinedStatus that --strict
// turns warnings into status 1, so a change to either must be made in this text by hand.
const char* const statusText =
    "Exit status: 0 done, 1 error, 2 wrong command line, 3 done with warnings\n"
    "(--strict turns warnings into errors).\n";

}  // namespace

std::string programHelp() {
    // The std::string around the first literal is needed because statusText is a pointer, and two
    // character pointers cannot be joined with +.
    return std::string(
               "kra64-cal: check, show, plot, evaluate and make KRA64 calibration files (.kracal3)\n"
               "with the module's own loader and arithmetic.\n"
               "\n"
               "Usage: kra64-cal COMMAND [ARGUMENTS]\n"
               "\n"
               "Commands:\n"
               "  check FILE...                      load each file as a simulation start does\n"
               "  show FILE                          unit, mode, selection and the 8 x 8 table of curves\n"
               "  plot FILE -o PICTURE.svg           all 64 curves in one picture\n"
               "  eval FILE --position ROW,COLUMN [VALUE...]\n"
               "                                     calibrated values of raw values\n"
               "  make TABLE.csv -o FILE.kracal3     a calibration file from a table of points\n"
               "\n"
               "kra64-cal COMMAND --help tells more about a command.\n") +
           statusText;
}

std::string commandHelp(const std::string& command) {
    std::string text;
    // Commands are compared as exact, case-sensitive strings, so "Check" or a prefix such as "ch"
    // falls through to the empty result.
    if (command == "check") {
        // The warnings listed here follow the ones findWarnings declares in
        // calibration_warnings.h; adding a warning there calls for a line here too.
        text =
            "Usage: kra64-cal check [--strict] FILE...\n"
            "\n"
            "Loads each file exactly as the module does at a simulation start. A file that\n"
            "fails gets the text the module would show on \"$Error\". A file that loads gets\n"
            "\"ok\" and a warning for each thing that loads but will surprise: a not-a-number\n"
            "x or y, points with equal x, y that does not rise or fall throughout, a single-point\n"
            "curve (the line through the origin), a column sensitivity outside 0..63, and\n"
            "diagonal positions (the output pins) without a curve while others have one.\n"
            "\n"
            "  --strict   warnings count as errors\n";
    } else if (command == "show") {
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
        text =
            "Usage: kra64-cal plot [--strict] FILE -o PICTURE.svg\n"
            "\n"
            "Draws all 64 curves in their 8 x 8 places, in one SVG picture that any browser\n"
            "opens: support points as dots, the curve as the module evaluates it (dashed where\n"
            "it extrapolates beyond the first and last point), the diagonal positions (the\n"
            "output pins) framed. All places share one scale, given on the outer axes.\n"
            "\n"
            "  -o, --output PICTURE.svg   the picture to write (replaced when it exists)\n"
            "  --strict                   warnings count as errors (the picture is written)\n";
    } else if (command == "eval") {
        // The option names and short forms shown are plain text, not taken from any OptionSpec, so
        // a renamed option or alias must be changed in this string as well.
        text =
            "Usage: kra64-cal eval [--strict] FILE --position ROW,COLUMN [VALUE...]\n"
            "\n"
            "Prints, for each raw value, the raw value as single precision and the calibrated\n"
            "value, tab-separated, exactly as the module computes them. Without VALUEs, the raw\n"
            "values are read from standard input, one per line. Numbers use a period.\n"
            "A position without a curve passes raw values unchanged (on a diagonal position the\n"
            "output pin then shows them multiplied by 100); a warning says so.\n"
            "\n"
            "  -p, --position ROW,COLUMN   the matrix position, both 0..7\n"
            "  --strict                    warnings count as errors\n";
    } else if (command == "make") {
        // The defaults named here (unit N, enable mode 0, sensitivity 31) are written as literal
        // text, so changing a default means changing this line too.
        text =
            "Usage: kra64-cal make [OPTIONS] TABLE.csv -o FILE.kracal3\n"
            "\n"
            "Builds a calibration file from a table of lines row,column,x,y (row and column\n"
            "0..7, numbers with a period; a header line and blank lines are allowed). Each\n"
            "value is stored as the single-precision number the module will use, written so\n"
            "that it reads back exactly. Points may come in any order; among points of equal\n"
            "x the table's order is kept. A bad line is named and no file is written. The file\n"
            "is checked through the module's loader before it replaces an existing one.\n"
            "TABLE - reads the table from standard input.\n"
            "\n"
            "  -o, --output FILE.kracal3      the file to write\n"
            "  --unit U                       the unit of the calibrated values (default N)\n"
            "  --enable-mode M                0, 1 or 2 (default 0)\n"
            "  --sensitivity COLUMN=S         a column's sensitivity (default 31); repeatable\n"
            "  --select ROW,COLUMN            a position of the custom selection; repeatable\n"
            "  --strict                       warnings count as errors: no file is written\n";
    } else {
        // No status paragraph is added here: an unknown command yields exactly an empty string, so
        // a caller can test for it with empty().
        return "";
    }
    // Every known command gets a blank line and then the shared status paragraph, so all help
    // screens end the same way.
    return text + "\n" + statusText;
}

}  // namespace caltool
