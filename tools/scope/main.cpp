// kra64-scope: every sensor of a KRA64 live, recorded and pictured, through
// the module's own device layer. See --help.
#include "scope/scope_options.h"
#include "scope/scope_run.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const scope::ParsedCommandLine parsed = scope::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.exit) {
        std::fputs(parsed.text.c_str(), parsed.status == scope::exitDone ? stdout : stderr);
        return parsed.status;
    }
    return scope::runScope(parsed.options);
}
