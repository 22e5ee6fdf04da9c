// app_state.cpp -- the state file, written whole and read back with care
#include "app_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::string stateFile;
// Saves come from the main loop and from job threads.
std::mutex saveLock;

// Syncs path's data to the disk.
bool Sync(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Moves temp over the state file once it is on the disk.
bool Replace(pappl_system_t *system, const std::string &temp)
{
    if (Sync(temp) && std::rename(temp.c_str(), stateFile.c_str()) == 0)
        return true;
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "The state could not be saved to '%s': %s",
             stateFile.c_str(), std::strerror(errno));
    unlink(temp.c_str());
    return false;
}

} // namespace

void AppSetStateFile(const std::string &file)
{
    stateFile = file;
}

bool AppSaveState(pappl_system_t *system, void *)
{
    std::lock_guard<std::mutex> hold(saveLock);
    std::string temp = stateFile + ".new";
    struct stat info;
    if (!papplSystemSaveState(system, temp.c_str()) || stat(temp.c_str(), &info) != 0
        || info.st_size == 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "The state could not be written to '%s'.",
                 temp.c_str());
        unlink(temp.c_str());
        return false;
    }
    return Replace(system, temp);
}

void AppSaveJobStart(pappl_job_t *job)
{
    if (!stateFile.empty())
        AppSaveState(papplPrinterGetSystem(papplJobGetPrinter(job)), nullptr);
}

void AppAbortInterruptedJobs(pappl_system_t *system)
{
    std::ifstream in(stateFile);
    if (!in)
        return;
    // A job line lists its options as name="value"; a job printing is in
    // state 5 (processing), an aborted one in 8.
    const std::string printing = " state=\"5\"";
    const std::string aborted = " state=\"8\" state_reasons=\""
                              + std::to_string(int(PAPPL_JREASON_ABORTED_BY_SYSTEM)) + "\"";
    std::ostringstream out;
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        size_t at;
        if (line.rfind("Job ", 0) == 0 && (at = line.find(printing)) != std::string::npos) {
            line.replace(at, printing.size(), aborted);
            // Reasons the job had before give way to the system's.
            size_t old = line.find(" state_reasons=\"", at + aborted.size());
            if (old != std::string::npos) {
                size_t end = line.find('"', old + 16);
                line.erase(old, end == std::string::npos ? std::string::npos : end + 1 - old);
            }
            // Its end is now: a job without one is history long gone.
            if (line.find(" completed=\"") == std::string::npos)
                line += " completed=\"" + std::to_string(long(std::time(nullptr))) + "\"";
            count++;
        }
        out << line << '\n';
    }
    in.close();
    if (count == 0)
        return;
    std::string temp = stateFile + ".new";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            unlink(temp.c_str());
            return;
        }
    }
    if (Replace(system, temp))
        papplLog(system, PAPPL_LOGLEVEL_WARN,
                 "%d job(s) were printing when the server last stopped: aborted.", count);
}
