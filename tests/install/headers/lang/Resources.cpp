#include "lang/Resources.h"

void callEach() {
    Resources::Resource resource;
    Resources::Resource counted(3);
    resource = 2;
    static_cast<void>(static_cast<int>(resource));
    static_cast<void>(resource.isInfinite());
    resource += 1;
    resource -= 1;
    resource *= 2;
    const String text = resource.toString();
    Resources nothing;
    Resources budget(1, 2, 3);
    static_cast<void>(budget.getProcesses() + budget.getFileHandles() + budget.getThreads());
    budget.addProcesses(1);
    budget.addFileHandles(1);
    budget.subFileHandles(1);
    budget += nothing;
    budget -= nothing;
    const Resources twice = 2 * budget;
    static_cast<void>(twice / budget);
    static_cast<void>(budget.isBelowZero());
    const String budgetText = budget.toString();
    const Resources limits = Resources::getProcessLimits();
    const String limit = Resources::formatLimit("files", RLIMIT_NOFILE);
    Resources::raiseToHardLimit("files", RLIMIT_NOFILE);
}
