// scheduler.cpp -- cupsd under the build tree, its commands and its job states
#include "scheduler.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs a cupsd of the tests' own, with its programs, settings, spool and logs under one directory
// and its port on the loopback address. Start builds that tree, launches the daemon and waits
// until it answers; only then can Command, Submit and the IPP queries be used, as they rely on the
// dir_ and host_ or port_ it sets. Printing goes through the real command-line programs, while job
// and printer states are asked over IPP and the job's messages are picked out of the error log.
// pid_ tells whether there is a daemon to end, and Stop resets it.
constexpr const char *kSystemServerBin = "/usr/lib/cups";
constexpr const char *kSystemDataDir = "/usr/share/cups";
constexpr const char *kTimeout = "/usr/bin/timeout";
// The longest a daemon may outlive a test process that was killed.
constexpr const char *kDaemonSeconds = "900";
// The longest a CUPS command may take.
constexpr const char *kCommandSeconds = "60";

// The program's path in the directories CUPS's commands live in, or empty.
std::string Program(const std::string &name)
{
    // The first directory with an executable of that name wins. The search doesn't use the test's
    // own PATH.
    for (const char *dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// A free TCP port on 127.0.0.1: bound, read back, let go for cupsd.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Whether others may read path and pass through every folder above it.
bool OthersReach(const fs::path &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0)
        return false;
    for (fs::path dir = path.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    return true;
}

// Every entry of from as a link in to, but the names left out.
void LinkEntries(const fs::path &from, const fs::path &to, const std::vector<std::string> &except)
{
    fs::create_directories(to);
    for (const fs::directory_entry &entry : fs::directory_iterator(from)) {
        std::string name = entry.path().filename();
        if (std::find(except.begin(), except.end(), name) == except.end())
            fs::create_symlink(entry.path(), to / name);
    }
}

// The stream is a temporary that closes at the end of the statement, so the text is written out
// before Start launches the daemon that reads it.
void WriteText(const fs::path &path, const std::string &text)
{
    std::ofstream(path) << text;
}

// One IPP request to the scheduler; the response or null.
ipp_t *Ask(int port, ipp_t *request, const char *resource)
{
    http_t *http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    // cupsDoRequest frees the request itself, so only this early return has to do so.
    if (http == nullptr) {
        ippDelete(request);
        return nullptr;
    }
    ipp_t *response = cupsDoRequest(http, request, resource);
    httpClose(http);
    return response;
}

// Every value of an attribute, comma-separated.
std::string ValuesOf(ipp_attribute_t *attr)
{
    std::string text;
    for (int i = 0; attr != nullptr && i < ippGetCount(attr); i++) {
        ipp_tag_t tag = ippGetValueTag(attr);
        std::string value = tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM
                              ? std::to_string(ippGetInteger(attr, i))
                              : std::string(ippGetString(attr, i, nullptr) ? ippGetString(attr, i, nullptr) : "");
        text += (i ? "," : "") + value;
    }
    return text;
}

} // namespace

// Returns the reason as text, or an empty string when the tests can run, so that a caller can skip
// with the message.
std::string PrivateScheduler::CannotRun()
{
    if (Program("cupsd").empty() || Program("lpadmin").empty() || Program("lp").empty())
        return "cupsd, lpadmin or lp is missing (Debian packages cups-daemon, cups-client)";
    if (access(kTimeout, X_OK) != 0)
        return std::string(kTimeout) + " is missing";
    // cupsd runs filters as an unprivileged user, which must reach the
    // built filter, its library and the spool under the build tree.
    if (getuid() == 0
        && (!OthersReach(INKBAND_FILTER) || !OthersReach(fs::path(INKBAND_FILTER).parent_path() / "libinkband.so")))
        return "the build tree is not readable by the unprivileged user cupsd runs filters as";
    return "";
}

// After an explicit Stop pid_ is -1, and this second call does nothing.
PrivateScheduler::~PrivateScheduler()
{
    Stop();
}

// Deletes whatever dir held before, then works in a fixed order: tree, settings, daemon, first
// answer. A running daemon must be stopped before Start is called again, since pid_ is
// overwritten. If the wait for an answer runs out, pid_ stays set so that Stop or the destructor
// can still end the daemon.
bool PrivateScheduler::Start(const std::string &dir, std::string *error)
{
    dir_ = dir;
    fs::remove_all(dir);
    const fs::path root = dir;
    for (const char *sub : {"conf", "spool/tmp", "cache", "state", "log", "out"})
        fs::create_directories(root / sub);
    // filter and backend are left out here because they become real folders below. As links they
    // would lead into the system's own folders, and the test's filter couldn't be added.
    LinkEntries(kSystemServerBin, root / "bin", {"filter", "backend"});
    // An installed filter of the same name is skipped to leave room for the link to the built one.
    LinkEntries(fs::path(kSystemServerBin) / "filter", root / "bin/filter", {"rastertoinkband"});
    LinkEntries(fs::path(kSystemServerBin) / "backend", root / "bin/backend", {});
    fs::create_symlink(INKBAND_FILTER, root / "bin/filter/rastertoinkband");
    // model is a real folder for the same reason, and holds just the PPD under test.
    LinkEntries(kSystemDataDir, root / "data", {"model"});
    fs::create_directories(root / "data/model");
    fs::copy_file(INKBAND_PPD, root / "data/model/inkband.ppd");
    // The output folder is the daemon's: it opens file: devices itself.
    fs::permissions(root / "out", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                    | fs::perms::others_read | fs::perms::others_exec);

    // The port has to be known before the settings are written, since both the Listen line and the
    // host_ given to the commands contain it.
    port_ = FreePort();
    host_ = "127.0.0.1:" + std::to_string(port_);
    // Absolute paths keep the settings valid whatever folder the daemon works in.
    std::string r = fs::absolute(root).string();
    // JobLog depends on two of these lines: debug level puts the filter's detailed messages in the
    // log, and a size of 0 turns rotation off, so earlier lines stay in the one file. With no
    // authentication and an open policy, lpadmin and lp work without a password prompt.
    WriteText(root / "conf/cupsd.conf",
              "LogLevel debug\n"
              "MaxLogSize 0\n"
              "Listen " + host_ + "\n"
              "Browsing Off\n"
              "WebInterface No\n"
              "DefaultAuthType None\n"
              "JobKillDelay 10\n"

              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Each folder and log is redirected below the test directory, so the system's own queues and
    // spool stay untouched. FileDevice allows queues that print to a file: address, which is how a
    // test gets at the printed bytes.
    WriteText(root / "conf/cups-files.conf",
              "ServerRoot " + r + "/conf\n"
              "ServerBin " + r + "/bin\n"
              "DataDir " + r + "/data\n"
              "RequestRoot " + r + "/spool\n"
              "TempDir " + r + "/spool/tmp\n"
              "CacheDir " + r + "/cache\n"
              "StateDir " + r + "/state\n"
              "ErrorLog " + r + "/log/error_log\n"
              "AccessLog " + r + "/log/access_log\n"
              "PageLog " + r + "/log/page_log\n"
              "Printcap /dev/null\n"
              // A sanitized filter gets the sanitizers' settings of the tests.
              "PassEnv ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS\n"
              "FileDevice Yes\n");

    int in = OpenFile("/dev/null", O_RDONLY);
    int out = OpenFile(r + "/log/cupsd.out", O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
    // Spawn passes exactly env, and PassEnv can only hand on what cupsd itself received, so the
    // settings must be put in here too.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    // -f keeps cupsd in the foreground as the child of timeout. If it went into the background,
    // timeout would end at once, and the loop below would take that for a daemon that had died.
    Spawned daemon = Spawn(kTimeout, {"timeout", kDaemonSeconds, Program("cupsd"), "-f", "-c",
                                      r + "/conf/cupsd.conf", "-s", r + "/conf/cups-files.conf"},
                           env, in, out, out);
    // The child has its own copies by now, so these can go even when the spawn failed.
    close(in);
    close(out);
    pid_ = daemon.pid;
    if (pid_ < 0) {
        *error = "cupsd did not start";
        return false;
    }
    // Up once it answers a request; bounded.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each round first looks for a daemon that has ended and then asks it something. A bad
    // configuration is thus reported with its log right away instead of after 30 s.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has collected the process, so its number may be given to another one.
            // Clearing pid_ keeps Stop from signalling that.
            pid_ = -1;
            *error = "cupsd ended at once: " + ReadText(r + "/log/cupsd.out")
                   + ReadText(r + "/log/error_log");
            return false;
        }
        // Any response will do, even one with an error status or no printers, as it shows that the
        // scheduler is listening.
        if (ipp_t *response = Ask(port_, ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), "/")) {
            ippDelete(response);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *error = "cupsd did not answer on " + host_ + " within 30 s";
    return false;
}

// Can be called repeatedly, and without a daemon running.
void PrivateScheduler::Stop()
{
    if (pid_ < 0)
        return;
    // timeout(1) hands SIGTERM on to cupsd and ends with it.
    kill(pid_, SIGTERM);
    int status = 0;
    // Polls up to 150 times at 100 ms, so about 15 s for an orderly end.
    for (int i = 0; i < 150 && waitpid(pid_, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // If the loop already collected the process, waitpid now returns -1 instead of 0 and the kill
    // is skipped. Only a process that is still running gives 0.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        // SIGKILL can't be ignored, so this wait without a limit ends, and it leaves no zombie
        // behind.
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

// Needs Start first, for host_ and for the log folder that takes the output. *output holds
// standard output and standard error together, after success and failure alike.
bool PrivateScheduler::Command(const std::string &name, const std::vector<std::string> &args,
                               std::string *output)
{
    std::string program = Program(name);
    if (program.empty()) {
        *output = name + " is missing";
        return false;
    }
    // -h sends the command to this scheduler instead of the system's, and stands before the
    // caller's arguments.
    std::vector<std::string> argv = {"timeout", kCommandSeconds, program, "-h", host_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string outPath = dir_ + "/log/command.out";
    int in = OpenFile("/dev/null", O_RDONLY);
    int out = OpenFile(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    // HOME: no lpoptions of the user running the tests.
    Exit exit = Wait(Spawn(kTimeout, argv, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                             "HOME=" + dir_}, in, out, out));
    close(in);
    close(out);
    *output = ReadText(outPath);
    // A command that runs out of time also gives false, as timeout then exits with 124.
    return exit.exited && exit.code == 0;
}

// Returns the job number for Status, WaitForEnd and JobLog, or -1 if lp failed or its reply had no
// number; *output then has the text.
int PrivateScheduler::Submit(const std::string &queue, const std::vector<std::string> &options,
                             const std::string &file, std::string *output)
{
    std::vector<std::string> args = {"-d", queue};
    // Each option gets its own -o, so its value may contain spaces without any quoting.
    for (const std::string &option : options)
        args.insert(args.end(), {"-o", option});
    args.push_back(file);
    if (!Command("lp", args, output))
        return -1;
    // Command sets LANG=C, so the reply isn't translated and can be matched. For queue office,
    // "request id is office-12 (1 file(s))" leaves "12 (1 file(s))" after the prefix, and atoi
    // stops at the space with 12.
    std::string prefix = "request id is " + queue + "-";
    size_t at = output->find(prefix);
    return at == std::string::npos ? -1 : std::atoi(output->c_str() + at + prefix.size());
}

// A scheduler that doesn't answer gives a default JobStatus, and an attribute missing from the
// response leaves its field at the default.
JobStatus PrivateScheduler::Status(int job)
{
    JobStatus status;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    std::string uri = "ipp://" + host_ + "/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    static const char *const kWanted[] = {"job-state", "job-media-progress", "job-state-reasons"};
    // The 3 is the length of kWanted and must change with it.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  kWanted);
    ipp_t *response = Ask(port_, request, "/jobs/");
    if (response == nullptr)
        return status;
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        status.state = ippGetInteger(a, 0);
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-media-progress", IPP_TAG_INTEGER))
        status.mediaProgress = ippGetInteger(a, 0);
    status.reasons = ValuesOf(ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD));
    ippDelete(response);
    return status;
}

// Asks at least once, even with seconds at 0, and returns the last status seen whether or not the
// job got there, so the caller must check state.
JobStatus PrivateScheduler::WaitForEnd(int job, double seconds, int endState)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    JobStatus status = Status(job);
    // The comparison works because IPP numbers the job states in order: processing is 5, and
    // canceled, aborted and completed are 7, 8 and 9. An endState of 7 therefore accepts all three
    // endings, while 9 waits for completed alone.
    while (status.state < endState && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = Status(job);
    }
    return status;
}

// Reads the log anew on each call, so it returns what has been written up to that moment.
std::string PrivateScheduler::JobLog(int job)
{
    std::istringstream log(ReadText(dir_ + "/log/error_log"));
    // The closing bracket is part of the tag, so job 1 doesn't pick up the lines of job 12.
    std::string tag = "[Job " + std::to_string(job) + "]", line, lines;
    while (std::getline(log, line))
        if (line.find(tag) != std::string::npos)
            lines += line + "\n";
    return lines;
}

// An empty result can mean no answer, no such attribute or an empty value.
std::string PrivateScheduler::PrinterAttribute(const std::string &queue, const std::string &name)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    std::string uri = "ipp://" + host_ + "/printers/" + queue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 name.c_str());
    ipp_t *response = Ask(port_, request, "/");
    // IPP_TAG_ZERO accepts an attribute of any type, as the caller gives only its name. The values
    // are copied into a string here because the attribute dies with the response.
    std::string values = response ? ValuesOf(ippFindAttribute(response, name.c_str(), IPP_TAG_ZERO)) : "";
    // ippDelete accepts null, so a missing response needs no branch of its own.
    ippDelete(response);
    return values;
}
