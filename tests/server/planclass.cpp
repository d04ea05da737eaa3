// The scheduler's own decision on a plan class, for hosts described as
// their client reports them: app_plan() of the BOINC server's scheduler
// (sched_customize.cpp, plan_class_spec.cpp), linked from the built server,
// reads PROJECT_DIR/plan_class_spec.xml as the scheduler does.
//
//   planclass PROJECT_DIR REQUEST.xml CLASS...
//
// REQUEST.xml is a scheduler request (its <host_info> is what counts).
// Prints one line per class, "CLASS yes" or "CLASS no"; exit 1 if the
// request or the plan class file cannot be read.
#include "sched_config.h"
#include "sched_customize.h"
#include "sched_main.h"
#include "sched_types.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: planclass PROJECT_DIR REQUEST.xml CLASS...\n");
        return 2;
    }
    static SCHEDULER_REQUEST sreq;
    static SCHEDULER_REPLY sreply;
    g_request = &sreq;
    g_reply = &sreply;
    g_wreq = &sreply.wreq;
    safe_strcpy(config.project_dir, argv[1]);
    config.debug_version_select = true;

    FILE* f = fopen(argv[2], "r");
    if (!f) {
        fprintf(stderr, "planclass: cannot open %s\n", argv[2]);
        return 1;
    }
    MIOFILE mf;
    mf.init_file(f);
    XML_PARSER xp(&mf);
    const char* err = sreq.parse(xp);
    fclose(f);
    if (err) {
        fprintf(stderr, "planclass: %s: %s\n", argv[2], err);
        return 1;
    }
    g_wreq->effective_ncpus = sreq.host.p_ncpus;
    for (int i = 3; i < argc; i++) {
        HOST_USAGE hu;
        WORKUNIT wu;
        printf("%s %s\n", argv[i], app_plan(sreq, argv[i], hu, &wu) ? "yes" : "no");
    }
    return 0;
}
