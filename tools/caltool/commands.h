// The program's commands. Each takes the words after its name, prints its
// results and returns the exit status; a bad command line throws UsageError.
#ifndef KRA64_CALTOOL_COMMANDS_H
#define KRA64_CALTOOL_COMMANDS_H

#include <string>
#include <vector>

namespace caltool {

using Words = std::vector<std::string>;

int runCheck(const Words& words);
int runShow(const Words& words);
int runPlot(const Words& words);
int runEval(const Words& words);
int runMake(const Words& words);
int runFit(const Words& words);

}  // namespace caltool

#endif
