// Submits a plan of stand-in jobs to the bed and waits for it with the runner's own
// submission and waiting, printing what they found. Each stand-in job is a sh -c command
// that writes done.KEY in the work folder (the status file's stand-in); "cancel" as a row's
// action cancels its own task instead, and "slow" waits for a minute.
// Usage: slurm_probe WORK_FOLDER JOBS ACTION...   (JOBS 0: no --jobs; ACTION: ok, cancel, slow)
// It writes its process id into WORK_FOLDER/probe.pid first, and the arrays' job ids into
// probe.jobs.
#include "runner/slurm_run.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: slurm_probe WORK_FOLDER JOBS ACTION...\n";
        return 2;
    }
    using namespace njdeck;
    const std::string work = argv[1];
    if (FILE* pid = std::fopen((work + "/probe.pid").c_str(), "w")) {
        std::fprintf(pid, "%d\n", static_cast<int>(::getpid()));
        std::fclose(pid);
    }
    std::vector<planned_job> plan;
    for (int i = 3; i < argc; ++i) {
        const std::string key = "k" + std::to_string(i - 3);
        const std::string what = argv[i];
        const std::string action =
            what == "cancel" ? "scancel \"${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}\"; sleep 60"
            : what == "slow" ? "sleep 60"
                             : ": > \"$0/done.$1\"";
        plan.push_back({key, {"/bin/sh", "-c", "sleep 1; " + action, work, key},
                        static_cast<double>(argc - i), 1u << 28, false});
    }
    slurm_settings settings;
    settings.work_folder = work;
    const cluster_config cluster = read_cluster_config();
    settings.max_array_size = cluster.max_array_size;
    if (std::stoi(argv[2]) > 0) {
        settings.jobs = static_cast<unsigned>(std::stoi(argv[2]));
    }
    const slurm_plan arrays = plan_arrays(plan, settings);
    ::mkdir((work + "/slurm").c_str(), 0755);
    ::mkdir((work + "/log").c_str(), 0755);
    for (const auto& [name, text] : {std::pair{"manifest.tsv", manifest_text(arrays)},
                                     std::pair{"njdeck.sbatch", sbatch_script(arrays, settings)}}) {
        FILE* file = std::fopen((work + "/slurm/" + name).c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const std::vector<submitted_array> submitted = submit_arrays(arrays, settings);
    std::cout << "arrays " << submitted.size() << '\n';
    if (FILE* jobs = std::fopen((work + "/probe.jobs").c_str(), "w")) {
        for (const submitted_array& array : submitted) {
            std::fprintf(jobs, "%s\n", array.job.c_str());
        }
        std::fclose(jobs);
    }
    const waited result = wait_for_arrays(
        arrays, submitted, cluster,
        [&](std::size_t row) { return ::access((work + "/done." + arrays.rows[row]->key).c_str(), F_OK) == 0; },
        [](std::size_t done, std::size_t all) { std::cout << "progress " << done << '/' << all << '\n'; });
    for (const auto& [row, state] : result.unfinished) {
        const auto stopped = stopped_by_slurm(state);
        std::cout << "unfinished " << arrays.rows[row]->key << ' ' << state << ' '
                  << (stopped ? stopped->class_name : "-") << '\n';
    }
    std::cout << "stop " << result.stop_signal << '\n';
}
