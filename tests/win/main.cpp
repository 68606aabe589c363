// The Windows test program: loads kra64.dll beside it and tests it as the
// host uses it. Arguments name the groups to run (stack, dialog, lifecycle, unload;
// all by default). Files it writes (screenshots, a calibration file) go to
// the current folder.
#include "check.h"
#include "module_api.h"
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

    ModuleApi api;
    checks().beginGroup("load kra64.dll");
    if (api.load()) {
        if (wanted("stack")) runStackTests(api);
        if (wanted("dialog")) runDialogTests(api);
        if (wanted("lifecycle")) runLifecycleTests(api);
        api.unload();
    }
    if (wanted("unload")) runUnloadTests();

    if (checks().skipped() > 0) {
        std::printf("%d passed, %d failed, %d skipped\n", checks().passed(), checks().failed(), checks().skipped());
    } else {
        std::printf("%d passed, %d failed\n", checks().passed(), checks().failed());
    }
    return checks().failed() == 0 ? 0 : 1;
}
