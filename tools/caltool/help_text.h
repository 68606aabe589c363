// The texts of --help.
#ifndef KRA64_CALTOOL_HELP_TEXT_H
#define KRA64_CALTOOL_HELP_TEXT_H

#include <string>

namespace caltool {

std::string programHelp();
// Empty for a name that is no command.
std::string commandHelp(const std::string& command);

}  // namespace caltool

#endif
