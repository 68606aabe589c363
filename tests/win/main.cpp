// The Windows test program: loads kra64.dll beside it and tests it as the
// host uses it. Arguments name the groups to run (stack, dialog, lifecycle, unload;
// all by default). Files it writes (screenshots, a calibration file) go to
// the current folder.
#include "check.h"
#include "load_module.h"
#include "win_tests.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

CheckCounter& checks() {
    static CheckCounter counter;
    return counter;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return runUnloadChild(argv[2]);

    std::set<std::string> groups;
    for (int i = 1; i < argc; ++i) groups.insert(argv[i]);
    const auto wanted = [&groups](const char* group) { return groups.empty() || groups.count(group) > 0; };

    checks().beginGroup("load kra64.dll");
    if (const auto module = loadModule()) {
        if (wanted("stack")) runStackTests(module->entryPoints());
        if (wanted("dialog")) runDialogTests(module->entryPoints());
        if (wanted("lifecycle")) runLifecycleTests(module->entryPoints());
    }
    if (wanted("unload")) runUnloadTests();

    if (checks().skipped() > 0) {
        std::printf("%d passed, %d failed, %d skipped\n", checks().passed(), checks().failed(), checks().skipped());
    } else {
        std::printf("%d passed, %d failed\n", checks().passed(), checks().failed());
    }
    return checks().failed() == 0 ? 0 : 1;
}
