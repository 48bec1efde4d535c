// The conversion child process: the child side (run_cli_convert) and the
// parent side that starts it, collects its output and enforces the limit.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "convert/convert.hpp"
#include "convert/internal.hpp"
#include "util/utf8.hpp"

namespace convert {

namespace {

// Sanitizer builds (see TANDREL_SANITIZE) differ from the program in two
// ways here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Limits the child runs under.  The address-space cap leaves sanitizer
// builds alone: their shadow memory needs far more than any real cap.
constexpr bool kCapAddressSpace = !kSanitized;
// A desktop can spare 1 GiB for a minute: a document that needs more (a
// small DOCX can unfold into gigabytes) fails with the out-of-memory or
// time-out text instead of holding the machine's memory for minutes.
constexpr rlim_t kChildAddressSpace = rlim_t(1) << 30;  // 1 GiB
constexpr rlim_t kChildCpuSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(kChildTimeLimit).count() + 5;  // past the wall limit

// The conversion runs on a large stack: parsers of deeply nested input
// (gumbo among them) recurse while they free their trees.
constexpr size_t kConversionStack = size_t(256) << 20;

// How far the heap grows at a time.
constexpr int kHeapStep = 64 << 20;
// How much of the heap is backed before the conversion starts.
constexpr size_t kHeapPrefault = size_t(4) << 20;

// Grows the heap by one step now and asks for transparent huge pages on
// it: a conversion touches megabytes of fresh heap, and taking them 2 MiB
// at a time instead of 4 KiB spares hundreds of page faults (each costs
// far more than its share of zeroing a huge page, more so in a virtual
// machine).  Where the system gives no huge pages this changes nothing.
void use_huge_pages_for_heap() {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    void* block = ::malloc(1 << 20);  // beyond the start-up heap: it grows by a step
    if (!block) return;
    auto lo = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    auto hi = reinterpret_cast<uintptr_t>(::sbrk(0)) & ~(kHuge - 1);
    if (hi <= lo) {
        ::free(block);
        return;
    }
    ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
    // The first huge pages are taken at once, written to: memory that is
    // read before it is first written gets the shared zero page instead,
    // and writing to that later takes small pages again.  What a document
    // of a few hundred kilobytes needs; beyond it pages come as they are
    // touched.  (Kernels before 5.14 refuse the request, which is harmless.)
    ::madvise(reinterpret_cast<void*>(lo), std::min<size_t>(hi - lo, kHeapPrefault), MADV_POPULATE_WRITE);
    ::free(block);
    // The heap's fresh part would start below the first huge page: the
    // space up to it is held for good (never touched, so never backed), so
    // that the conversion's memory comes from huge pages from the start.
    size_t gap = lo - reinterpret_cast<uintptr_t>(block);
    [[maybe_unused]] static void* volatile held = nullptr;
    if (gap >= 4096) held = ::malloc(gap - 64);
}

bool write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

struct ChildJob {
    const std::string* path;
    Result<ConvertResult> result = Error::message("");
};

void convert_job(ChildJob& job) {
    try {
        job.result = read_as_markdown(*job.path);
    } catch (const std::bad_alloc&) {
        job.result = Error::message(std::string(md::kOutOfMemoryText));
    }
}

// makecontext passes no pointers: the job of the one conversion.
ChildJob* g_job = nullptr;

void conversion_entry() { convert_job(*g_job); }

// Runs the job on a large stack of its own, on this thread: a second
// thread would make every allocation of the conversion take the heap's
// lock, which costs a tenth of converting a long PDF.  The lowest pages of
// the stack are a guard, so that an overflow ends the process instead of
// writing below it.
void* conversion_thread(void* job) {
    convert_job(*static_cast<ChildJob*>(job));
    return nullptr;
}

void convert_on_large_stack(ChildJob& job) {
    if (kSanitized) {
        // The sanitizers do not follow a switch of stacks on one thread
        // (and say so on standard error, which is the child's answer): a
        // thread with the large stack instead.
        pthread_attr_t attr;
        pthread_t thread;
        if (::pthread_attr_init(&attr) == 0 && ::pthread_attr_setstacksize(&attr, kConversionStack) == 0 &&
            ::pthread_create(&thread, &attr, conversion_thread, &job) == 0)
            ::pthread_join(thread, nullptr);
        else
            convert_job(job);
        return;
    }
    constexpr size_t kGuard = size_t(64) << 10;
    void* stack = ::mmap(nullptr, kConversionStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    ucontext_t back, conversion;
    if (stack == MAP_FAILED || ::mprotect(stack, kGuard, PROT_NONE) != 0 || ::getcontext(&conversion) != 0) {
        convert_job(job);
        return;
    }
    conversion.uc_stack.ss_sp = stack;
    conversion.uc_stack.ss_size = kConversionStack;
    conversion.uc_link = &back;
    g_job = &job;
    ::makecontext(&conversion, conversion_entry, 0);
    if (::swapcontext(&back, &conversion) != 0) convert_job(job);
    // The stack stays mapped: the process ends right after.
}

}  // namespace

void run_cli_convert(const std::string& path) {
    // The child lives for one conversion: one heap that grows in large
    // steps and never shrinks costs far fewer system calls and page-table
    // updates than glibc's defaults (a per-thread heap grown page by page).
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_TOP_PAD, kHeapStep);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    use_huge_pages_for_heap();
    // Standard output carries only the result: anything a library might
    // print while converting goes to the null device instead.
    std::fflush(stdout);
    int result_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (result_fd >= 0 && null_fd >= 0) ::dup2(null_fd, STDOUT_FILENO);
    if (null_fd >= 0) ::close(null_fd);
    if (result_fd < 0) result_fd = STDOUT_FILENO;

    ChildJob job{&path};
    convert_on_large_stack(job);

    if (!job.result.ok()) {
        write_all(STDERR_FILENO, job.result.error().to_text() + "\n");
        std::_Exit(1);
    }
    auto json = write_result_json(job.result.value());
    if (!json) {
        write_all(STDERR_FILENO, "conversion-result-serialize-failed: " + json.error().to_text() + "\n");
        std::_Exit(2);
    }
    json->push_back('\n');
    if (!write_all(result_fd, *json)) std::_Exit(1);
    std::_Exit(0);
}

std::optional<std::string> child_path_from_args(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--md-convert-sidecar") {
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string child_program(const std::string& running_executable) {
    size_t slash = running_executable.rfind('/');
    if (slash == std::string::npos) return running_executable;
    std::string sibling = running_executable.substr(0, slash + 1) + "tandrel-convert";
    struct stat st;
    if (sibling != running_executable && ::stat(sibling.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(sibling.c_str(), X_OK) == 0)
        return sibling;
    return running_executable;
}

namespace {

std::string sys_error(int err) { return std::strerror(err); }

Error spawn_failure(int err) { return Error::message("无法启动转换子进程: " + sys_error(err)); }

// The child (or the check before it) could not read the file.
Error unreadable(const std::string& why) { return Error::message("转换器无法解析该文件: " + why); }

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Kills and reaps the child unless it has been reaped already.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int st;
            while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        }
    }
};

std::string trim_ws(std::string_view s) { return md::trim(s); }

// A child that aborted when an allocation failed outside the conversion's
// own reach: poppler's allocator prints "Out of memory" and aborts, the
// C++ runtime names the std::bad_alloc that nothing caught.
bool ended_out_of_memory(int status, std::string_view why) {
    if (!WIFSIGNALED(status)) return false;
    size_t last = why.rfind('\n');
    std::string_view last_line = last == std::string_view::npos ? why : why.substr(last + 1);
    return last_line == "Out of memory" || why.find("std::bad_alloc") != std::string_view::npos;
}

// The pipe size asked for the child's standard output.
constexpr int kResultPipeBytes = 1 << 20;

// What the child needs between vfork and exec, prepared beforehand: it
// only makes system calls on it.
struct ChildSetup {
    const char* program;
    char* const* argv;
    int in_fd, out_fd, err_fd, report_fd;  // report_fd: a failed exec's errno
    pid_t parent;
};

[[noreturn]] void exec_child(const ChildSetup& c) {
    // Handlers of the application go back to the default: they would run
    // on its memory.  Ignored signals stay ignored across the exec, except
    // SIGPIPE, which a child writing to a closed pipe must die of.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &sa) != 0) continue;
        if (sa.sa_handler == SIG_DFL || (sa.sa_handler == SIG_IGN && sig != SIGPIPE)) continue;
        sa = {};
        sa.sa_handler = SIG_DFL;
        ::sigaction(sig, &sa, nullptr);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != c.parent) ::_exit(127);
    ::dup2(c.in_fd, STDIN_FILENO);
    ::dup2(c.out_fd, STDOUT_FILENO);
    ::dup2(c.err_fd, STDERR_FILENO);
    ::dup2(c.report_fd, 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    // Nothing else of the application's descriptors reaches the child.
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0) {
        for (int fd = 4; fd < 1024; ++fd) ::close(fd);
    }
    struct rlimit cpu = {kChildCpuSeconds, kChildCpuSeconds + 5};
    ::setrlimit(RLIMIT_CPU, &cpu);
    struct rlimit core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
    if (kCapAddressSpace) {
        struct rlimit as = {kChildAddressSpace, kChildAddressSpace};
        ::setrlimit(RLIMIT_AS, &as);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(c.program, c.argv);
    int e = errno;
    [[maybe_unused]] ssize_t w = ::write(3, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

Result<ConvertResult> convert_external_file_via_sidecar(const std::string& path, const SidecarOptions& options) {
    // 1. The running executable.
    std::string exe = options.executable;
    if (exe.empty()) {
        char buf[PATH_MAX + 1];
        ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
        if (n < 0) return Error::message("无法定位主程序路径: " + sys_error(errno));
        exe = child_program(std::string(buf, static_cast<size_t>(n)));
    }

    // 2. Descriptors: null input, two output pipes, and a pipe on which
    //    a failed exec reports its errno.
    int p_out[2], p_err[2], p_exec[2];
    if (::pipe2(p_out, O_CLOEXEC) != 0) return spawn_failure(errno);
    Fd out_r(p_out[0]), out_w(p_out[1]);
    if (::pipe2(p_err, O_CLOEXEC) != 0) return spawn_failure(errno);
    Fd err_r(p_err[0]), err_w(p_err[1]);
    if (::pipe2(p_exec, O_CLOEXEC) != 0) return spawn_failure(errno);
    Fd exec_r(p_exec[0]), exec_w(p_exec[1]);
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_in.fd < 0) return spawn_failure(errno);

    std::string flag = "--md-convert-sidecar";
    std::string arg_path = path;
    char* argv[] = {exe.data(), flag.data(), arg_path.data(), nullptr};
    // The result comes in one piece: a pipe that holds a whole document's
    // JSON lets the child write it at once and end (the default holds 64 KiB;
    // when the system refuses a larger one the default serves all the same).
    ::fcntl(out_r.fd, F_SETPIPE_SZ, kResultPipeBytes);
    ChildSetup setup{exe.c_str(), argv, null_in.fd, out_w.fd, err_w.fd, exec_w.fd, ::getpid()};

    // 3. Start it: vfork, so that the application's memory is not copied
    //    for a child that replaces it at once (the application holds far
    //    more than the child will).  The child runs on the application's
    //    memory until its exec: no handler of the application may run in
    //    it, so every signal stays blocked until it has reset them.
    sigset_t all, old_mask;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);
    pid_t pid = ::vfork();
    if (pid == 0) exec_child(setup);
    int vfork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (pid < 0) return spawn_failure(vfork_errno);
    ChildGuard guard;
    guard.pid = pid;
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    out_w.reset();
    err_w.reset();
    exec_w.reset();
    null_in.reset();

    int exec_errno = 0;
    for (;;) {
        ssize_t n = ::read(exec_r.fd, &exec_errno, sizeof exec_errno);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof exec_errno)) exec_errno = 0;
        break;
    }
    exec_r.reset();
    if (exec_errno != 0) return spawn_failure(exec_errno);

    // 4. Read both outputs to their end while waiting for the exit.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::string out, err;
    bool out_open = true, err_open = true, exited = false;
    int status = 0;
    auto read_failure = [&](int e) { return Error::message("读取转换子进程输出失败: " + sys_error(e)); };
    while (out_open || err_open || !exited) {
        if (!exited) {
            pid_t w = ::waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                exited = true;
                guard.pid = -1;
            } else if (w < 0 && errno != EINTR) {
                return read_failure(errno);
            }
        }
        if (exited && !out_open && !err_open) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // The guard kills and reaps it.
            return Error::message(
                "转换超时（>" +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kChildTimeLimit).count()) +
                "s），已终止子进程");
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fds[3];
        int nfds = 0;
        int i_out = -1, i_err = -1;
        if (out_open) fds[i_out = nfds++] = {out_r.fd, POLLIN, 0};
        if (err_open) fds[i_err = nfds++] = {err_r.fd, POLLIN, 0};
        bool use_pidfd = !exited && pidfd.fd >= 0;
        if (use_pidfd) fds[nfds++] = {pidfd.fd, POLLIN, 0};
        int wait_ms = static_cast<int>(std::min<long long>(left + 1, use_pidfd || exited ? left + 1 : 20));
        if (!use_pidfd && !exited) wait_ms = std::min(wait_ms, 20);
        int rc = ::poll(fds, static_cast<nfds_t>(nfds), wait_ms);
        if (rc < 0) {
            if (errno == EINTR) continue;
            return read_failure(errno);
        }
        char buf[65536];
        auto drain = [&](int idx, Fd& fd, std::string& into, bool& open) -> int {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
            ssize_t n = ::read(fd.fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) return 0;
                return errno;
            }
            if (n == 0) {
                open = false;
                fd.reset();
            } else {
                into.append(buf, static_cast<size_t>(n));
            }
            return 0;
        };
        if (int e = drain(i_out, out_r, out, out_open)) return read_failure(e);
        if (int e = drain(i_err, err_r, err, err_open)) return read_failure(e);
    }

    // 5-6. The outcome.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::string text = utf8::is_valid(out) ? std::move(out) : utf8_lossy(out);
        auto parsed = read_result_json(text);
        if (!parsed)
            return Error::message("转换结果解析失败: " + parsed.error().to_text() + "（子进程输出: " + trim_ws(text) +
                                  "）");
        return parsed;
    }
    std::string why = trim_ws(utf8_lossy(err));
    if (is_too_large_text(why)) return Error::message(why);
    if (ended_out_of_memory(status, why)) return unreadable(std::string(md::kOutOfMemoryText));
    if (!why.empty()) return unreadable(why);
    return Error::message("转换器无法解析该文件（子进程异常退出）");
}

Result<ConvertResult> convert_external_file(const std::string& path) {
    // Refused before a child is started (nothing is read), with the text
    // the child would have given.
    if (auto checked = check_source(path); !checked) return unreadable(checked.error().to_text());
    return convert_external_file_via_sidecar(path);
}

}  // namespace convert
