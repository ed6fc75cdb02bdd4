// The watch's stand-ins (QuietWatch.h). Each forwards to the function it hides
// (found with dlsym at start, or to glibc's own __libc_* allocator), and notes
// itself first when the calling thread runs one of our callbacks. Nothing here
// allocates or locks on the way: the notes are atomics in fixed arrays, the
// mark a thread_local of the program.

#undef _FORTIFY_SOURCE // its inline wrappers of open() and read() would clash with ours

#include "QuietWatch.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <pulse/stream.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>
#include <utility>

// glibc's allocator under its own names: what malloc() and the rest forward to.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* memory);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace pulsino::test {
namespace {

// NextSymbol() opens these names with RTLD_NOLOAD, so they must match the name under which the
// library is already loaded.
constexpr const char* kJackLibrary = "libjack.so.0";
constexpr const char* kPulseLibrary = "libpulse.so.0";

// Which of our callbacks this thread runs now: 0 for none, else 1 + its kind.
constinit thread_local int tRunning = 0;

// The size of gRuns, which is indexed by the enumerator's own value. A kind added to
// TWatchedCallback with a value of 3 or more needs this raised, or TMarked would count outside the
// array.
constexpr size_t kKinds = 3;
std::array<std::atomic<uint64_t>, kKinds> gRuns{};

// The calls noted: how many, and the first few in detail.
struct TNote {
    std::atomic<const char*> Name{nullptr}; // written last: a note is whole once it is set
    // A raw return address. Place() turns it into text later, since looking up symbols and
    // building strings is work the callback must not do.
    std::atomic<const void*> Caller{nullptr};
    // The value of a TWatchedCallback, or -1 when the note was taken with no mark set.
    std::atomic<int> Kind{0};
};
constexpr size_t kDetailed = 32;
std::array<TNote, kDetailed> gNotes{};
// The total, and also the ticket for the next free entry of gNotes. It goes on rising past
// kDetailed, so readers must cap it before using it as an index.
std::atomic<uint64_t> gNoted{0};

__attribute__((noinline)) void Note(const char* name, const void* caller) noexcept
{
    // The atomic increment hands each call its own index, so two threads noting at once fill
    // different entries without a lock. The 33rd call gets index 32: it is counted, but leaves no
    // detail.
    const uint64_t index = gNoted.fetch_add(1, std::memory_order_relaxed);
    if (index >= kDetailed)
        return;
    TNote& note = gNotes[index];
    note.Caller.store(caller, std::memory_order_relaxed);
    // Undoes the 1 added by TMarked: a kind of value 1 is marked as 2 and stored as 1. With no
    // mark, 0 becomes -1, which KindName() reports as no callback.
    note.Kind.store(tRunning - 1, std::memory_order_relaxed);
    // The release pairs with the acquire in ForbiddenCalls(): a reader that sees the name also
    // sees the caller and the kind stored before it.
    note.Name.store(name, std::memory_order_release);
}

// A macro, not a function: the caller's address is the hook's own return address.
#define QUIET_JUDGE(name)                                                                                              \
    do {                                                                                                               \
        if (tRunning != 0) [[unlikely]]                                                                                \
            Note(name, __builtin_return_address(0));                                                                   \
    } while (false)

// Marks this thread as running one of our callbacks for the object's life.
class TMarked {
public:
    // Keeps the mark found on entry rather than assuming 0, so a marked scope inside another gives
    // the outer one its own kind back.
    explicit TMarked(TWatchedCallback kind) : FSaved(tRunning)
    {
        // Counted on entry, so a run shows in WatchedRuns() before the callback has finished.
        gRuns[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
        tRunning = 1 + static_cast<int>(kind);
    }
    // Runs also when the callback leaves by an exception, so the thread does not stay marked.
    ~TMarked() { tRunning = FSaved; }
    TMarked(const TMarked&) = delete;
    TMarked& operator=(const TMarked&) = delete;

private:
    int FSaved;
};

// Lifts the mark while a library call made by our callback does its own work.
class TUnmarked {
public:
    // Whatever the library does on this thread, such as a malloc() or a mutex, then sees tRunning
    // at 0 and goes unnoted. Outside a callback this saves 0 and puts 0 back. Other threads have
    // their own mark and are not touched.
    TUnmarked() : FSaved(tRunning) { tRunning = 0; }
    ~TUnmarked() { tRunning = FSaved; }
    TUnmarked(const TUnmarked&) = delete;
    TUnmarked& operator=(const TUnmarked&) = delete;

private:
    int FSaved;
};

// The function a stand-in hides: the next of its name after the program, or,
// for libpulse (loaded privately by the click's module), the library's own.
void* NextSymbol(const char* name, const char* library) noexcept
{
    void* symbol = ::dlsym(RTLD_NEXT, name);
    if (symbol == nullptr && library != nullptr) {
        // RTLD_NOLOAD gives a handle only if the library is in the process already, so asking
        // never loads it. If it is absent, the symbol stays null and the program aborts below.
        if (void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD))
            symbol = ::dlsym(handle, name); // the handle is kept: the library stays loaded anyway
    }
    if (symbol == nullptr) {
        static constexpr char kMissing[] = "QuietWatch: a hidden function is missing\n";
        [[maybe_unused]] const ssize_t written = ::syscall(SYS_write, 2, kMissing, sizeof kMissing - 1);
        std::abort();
    }
    return symbol;
}

void* Next(std::atomic<void*>& cache, const char* name, const char* library = nullptr) noexcept
{
    void* next = cache.load(std::memory_order_acquire);
    if (next == nullptr) {
        next = NextSymbol(name, library);
        cache.store(next, std::memory_order_release);
    }
    return next;
}

// The descriptors that are eventfds, made through eventfd() and not yet closed.
constexpr int kFdLimit = 4096;
// One bit for each descriptor, in 64 words of 64 bits. Descriptor 130 is bit 2 of word 2, as 130 /
// 64 is 2 and 130 % 64 is 2.
std::array<std::atomic<uint64_t>, kFdLimit / 64> gEventFds{};

// A descriptor of 4096 or above is never recorded, so it counts as no eventfd and a write to it
// inside a callback is noted.
bool IsEventFd(int fd) noexcept
{
    // The range is tested first: a negative descriptor cast to size_t would be a huge index.
    return fd >= 0 && fd < kFdLimit &&
           (gEventFds[static_cast<size_t>(fd) / 64].load(std::memory_order_relaxed) >> (fd % 64) & 1U) != 0;
}

// Ignores descriptors out of range, which includes the -1 of a failed eventfd().
void SetEventFd(int fd, bool is) noexcept
{
    if (fd < 0 || fd >= kFdLimit)
        return;
    // The word is changed with one atomic or / and, so that a change made at the same time to
    // another descriptor of the same 64 is not lost.
    const uint64_t bit = uint64_t{1} << (fd % 64);
    std::atomic<uint64_t>& word = gEventFds[static_cast<size_t>(fd) / 64];
    if (is)
        word.fetch_or(bit, std::memory_order_relaxed);
    else
        word.fetch_and(~bit, std::memory_order_relaxed);
}

// Whether code at `address` lies in one of Pulsino's modules (pulsino-*.so).
bool InOurModule(const void* address) noexcept
{
    // dladdr() returns 0 when the address lies in no loaded object. Such a callback counts as not
    // ours and is handed over unwrapped.
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    const std::string_view path(info.dli_fname);
    // Without a slash, rfind() gives npos, and adding 1 wraps it to 0, so the whole path is taken
    // as the file name. From "/x/pulsino-a.so" this leaves "pulsino-a.so", which passes, while
    // "pulsino-a.so.1" fails on its ending.
    const std::string_view file = path.substr(path.rfind('/') + 1);
    return file.starts_with("pulsino-") && file.ends_with(".so");
}

// Our callbacks as handed to the libraries, each in a slot of its own for good
// (a slot is never freed: a library may call a callback after it was replaced).
constexpr size_t kSlots = 256;

// What our module asked to have called. The address of the slot travels through JACK in place of
// the module's own argument, and WatchedJackProcess() unpacks it.
struct TJackSlot {
    JackProcessCallback Callback = nullptr;
    void* Argument = nullptr;
};
// Static storage, so a slot's address given to JACK holds for as long as the program runs.
std::array<TJackSlot, kSlots> gJackSlots{};
// The number of slots asked for, which may exceed kSlots. It must be checked before it serves as
// an index.
std::atomic<size_t> gJackSlotsUsed{0};

// Registered with JACK in place of the module's callback, so its argument is always one of
// gJackSlots and never the module's pointer.
int WatchedJackProcess(jack_nframes_t frames, void* argument)
{
    const auto* slot = static_cast<const TJackSlot*>(argument);
    // Held until after the return expression below is evaluated, so the whole of the module's
    // callback runs marked.
    const TMarked marked(TWatchedCallback::wcJackProcess);
    return slot->Callback(frames, slot->Argument);
}

// The libpulse counterpart of TJackSlot, kept apart because the callback has another signature.
struct TPulseSlot {
    pa_stream_request_cb_t Callback = nullptr;
    void* Userdata = nullptr;
};
std::array<TPulseSlot, kSlots> gPulseSlots{};
std::atomic<size_t> gPulseSlotsUsed{0};

// Registered only by pa_stream_set_write_callback() below, which passes the slot as userdata. The
// stream and the byte count go through unchanged.
void WatchedPulseWrite(pa_stream* stream, size_t bytes, void* userdata)
{
    const auto* slot = static_cast<const TPulseSlot*>(userdata);
    const TMarked marked(TWatchedCallback::wcPulseWrite);
    slot->Callback(stream, bytes, slot->Userdata);
}

// The function and source line at `offset` in `file`, by addr2line (binutils):
// a module's own functions are hidden from dladdr. Empty when it cannot tell.
std::string SourceLine(const char* file, size_t offset)
{
    char command[4096];
    // With -f and -i, addr2line prints two lines for each level of inlining: the function, then
    // its file and line. The -C makes C++ names readable.
    std::snprintf(command, sizeof command, "addr2line -fiCe '%s' 0x%zx 2>/dev/null", file, offset);
    FILE* output = ::popen(command, "r");
    if (output == nullptr)
        return {};
    std::vector<std::string> lines;
    char line[1024];
    // Each line is stored without its newline, since the pieces are joined into one line of the
    // report.
    while (std::fgets(line, sizeof line, output) != nullptr)
        lines.emplace_back(line, std::strcspn(line, "\n"));
    ::pclose(output);
    // Inlined calls come innermost first: the last pair is the function that was compiled.
    if (lines.size() < 2 || lines[lines.size() - 2] == "??")
        return {};
    return lines[lines.size() - 2] + " at " + lines.back();
}

// Where `address` (a return address) lies, for a reader: the function and
// source line where known, the file and the offset in it. A call made last
// in a function (a tail call) names the function's caller instead.
std::string Place(const void* address)
{
    // Called only when a report is made: it allocates and may start a process, none of which
    // belongs in a callback. A null caller, as in the watch's own complaints, ends as an unknown
    // place.
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "an unknown place";
    // Libraries are loaded at a different base on each run. Taking the base away leaves an offset
    // that stays the same for a given file and that addr2line understands.
    const auto offset =
        static_cast<size_t>(static_cast<const char*>(address) - static_cast<const char*>(info.dli_fbase));
    char where[32];
    std::snprintf(where, sizeof where, "+0x%zx", offset);
    std::string text = std::string(info.dli_fname) + where;
    // Set only if dladdr() found a symbol covering the address. Otherwise the slower way through
    // addr2line is tried, and if that fails too the text stays file and offset.
    if (info.dli_sname != nullptr) {
        int status = 0;
        // Fails with a non-zero status for names that are not mangled, such as those of C
        // functions, and the raw name is then used. On success the buffer is from malloc() and
        // ours to free.
        char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        text = std::string(status == 0 && readable != nullptr ? readable : info.dli_sname) + " in " + text;
        std::free(readable);
    } else if (const std::string source = SourceLine(info.dli_fname, offset - 1); !source.empty()) {
        text = source + " in " + text; // the call's own address is just before the one it returns to
    }
    return text;
}

// The argument may be a cast -1, which matches no case and falls through to the last return.
const char* KindName(TWatchedCallback kind)
{
    switch (kind) {
    case TWatchedCallback::wcJackProcess:
        return "the JACK process callback";
    case TWatchedCallback::wcPulseWrite:
        return "the libpulse write callback";
    case TWatchedCallback::wcTest:
        return "a test's callback";
    }
    return "no callback"; // the watch's own complaint
}

// The shared body of the operator new forms. It calls glibc's allocator directly and not malloc(),
// so one new leaves one note, under the operator's name. The plain forms pass an alignment of 0,
// which selects __libc_malloc().
void* Allocate(size_t size, size_t alignment, bool throws)
{
    for (;;) {
        // malloc() already aligns for std::max_align_t, so only a stricter request, such as 64,
        // needs memalign. A size of 0 becomes 1, because operator new must give a non-null pointer
        // even then.
        void* memory = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size == 0 ? 1 : size)
                                                              : __libc_malloc(size == 0 ? 1 : size);
        if (memory != nullptr)
            return memory;
        // The standard's protocol for a failed new: call the handler and try again, until memory
        // is found, the handler throws or ends the program, or no handler is installed. It is read
        // afresh each time round because a handler may replace itself.
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            if (throws)
                throw std::bad_alloc();
            return nullptr;
        }
        handler();
    }
}

} // namespace

// Lets a caller tell a callback that ran quietly from one that never ran, since both leave no
// notes.
uint64_t WatchedRuns(TWatchedCallback callback) { return gRuns[static_cast<size_t>(callback)].load(); }

// Includes calls past the detailed ones and the watch's own complaints about full slots.
uint64_t ForbiddenCount() { return gNoted.load(); }

std::vector<TForbiddenCall> ForbiddenCalls()
{
    std::vector<TForbiddenCall> calls;
    // The count may be far above the number of entries: after 40 calls, only 32 can be read.
    const size_t count = std::min<uint64_t>(gNoted.load(), kDetailed);
    for (size_t i = 0; i < count; ++i) {
        // An index is handed out before its entry is filled, so an entry below the count may still
        // lack its name.
        const char* name = gNotes[i].Name.load(std::memory_order_acquire);
        if (name == nullptr)
            continue; // being written just now
        // The addresses are resolved here, on the reader's thread. Called inside a marked
        // callback, this would add notes of its own through the strings it allocates.
        calls.push_back({name, Place(gNotes[i].Caller.load(std::memory_order_relaxed)),
                         static_cast<TWatchedCallback>(gNotes[i].Kind.load(std::memory_order_relaxed))});
    }
    return calls;
}

std::string DescribeForbidden()
{
    std::string text = std::to_string(ForbiddenCount()) + " call(s) that may block, made inside a real-time callback";
    // Alike calls once each, in the order they came, with how often.
    std::vector<std::pair<TForbiddenCall, int>> alike;
    // Compares the resolved text, not the addresses. Three malloc() calls from one place in the
    // JACK callback give one line with "malloc (3 times)", while the same call from another place
    // gets its own line.
    for (const TForbiddenCall& call : ForbiddenCalls()) {
        const auto same = std::find_if(alike.begin(), alike.end(), [&](const auto& seen) {
            return seen.first.Name == call.Name && seen.first.Caller == call.Caller && seen.first.In == call.In;
        });
        if (same != alike.end())
            ++same->second;
        else
            alike.emplace_back(call, 1);
    }
    for (const auto& [call, times] : alike)
        text += "\n  " + call.Name + (times > 1 ? " (" + std::to_string(times) + " times)" : std::string()) + " in " +
                KindName(call.In) + ", called from " + call.Caller;
    // The times shown above cover only the detailed notes, so they can add up to less than the
    // total in the first line.
    if (ForbiddenCount() > kDetailed)
        text += "\n  (the first " + std::to_string(kDetailed) + " shown)";
    return text;
}

// Clears the notes only. The run counts of WatchedRuns() go on, so a test that wants the runs of
// one phase must take a difference.
void ForgetForbidden()
{
    // Names go before the count. With the count reset first, a call noted meanwhile could take
    // entry 0 and have its name wiped by this loop.
    for (TNote& note : gNotes)
        note.Name.store(nullptr);
    gNoted.store(0);
}

// Runs the body on the calling thread, marked like a real callback. Threads started by the body
// are not marked.
void RunAsCallback(const std::function<void()>& body)
{
    const TMarked marked(TWatchedCallback::wcTest);
    body();
}

} // namespace pulsino::test

using pulsino::test::kJackLibrary;
using pulsino::test::kPulseLibrary;
using pulsino::test::Next;
using pulsino::test::TUnmarked;
using pulsino::test::Note;
using pulsino::test::tRunning;

// A stand-in that notes itself and forwards; found once at start, so that no
// dlsym runs inside a callback.
#define QUIET_NEXT(name)                                                                                               \
    namespace {                                                                                                        \
    constinit std::atomic<void*> gNext_##name{nullptr};                                                                \
    [[maybe_unused]] const bool gFound_##name = Next(gNext_##name, #name) != nullptr;                                  \
    }
// The hidden function itself, typed as its declaration says.
#define QUIET_NEXT_CALL(name, ...)                                                                                     \
    reinterpret_cast<decltype(&::name)>(Next(gNext_##name, #name __VA_OPT__(, ) __VA_ARGS__))
// A library's function, found at its first call (libpulse comes with the module).
#define QUIET_NEXT_LATER(name)                                                                                         \
    namespace {                                                                                                        \
    constinit std::atomic<void*> gNext_##name{nullptr};                                                                \
    }
// The last argument holds the exception specification, which must agree with the one in libc's
// header or the definition will not compile. Parameters and arguments come in parentheses, so that
// their commas do not split them.
#define QUIET_HOOK(name, result, parameters, arguments, ...)                                                           \
    QUIET_NEXT(name)                                                                                                   \
    extern "C" result name parameters __VA_ARGS__                                                                      \
    {                                                                                                                  \
        QUIET_JUDGE(#name);                                                                                            \
        return QUIET_NEXT_CALL(name) arguments;                                                                        \
    }
// A library call our callbacks may make: its own work is the library's affair.
#define QUIET_LIBRARY_CALL(library, name, result, parameters, arguments)                                               \
    QUIET_NEXT_LATER(name)                                                                                             \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        const TUnmarked unmarked;                                                                                      \
        return QUIET_NEXT_CALL(name, library) arguments;                                                               \
    }

// The allocator.
extern "C" void* malloc(size_t size) noexcept
{
    QUIET_JUDGE("malloc");
    return __libc_malloc(size);
}
extern "C" void free(void* memory) noexcept
{
    // Freeing null does nothing, so it is not held against the callback.
    if (memory != nullptr)
        QUIET_JUDGE("free");
    __libc_free(memory);
}
extern "C" void* calloc(size_t count, size_t size) noexcept
{
    QUIET_JUDGE("calloc");
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* memory, size_t size) noexcept
{
    QUIET_JUDGE("realloc");
    return __libc_realloc(memory, size);
}
extern "C" void* reallocarray(void* memory, size_t count, size_t size) noexcept
{
    QUIET_JUDGE("reallocarray");
    size_t bytes = 0;
    // A count and a size of 2^33 each would need 2^66 bytes, and a wrapped product would give a
    // block far too small. The old block is left as it was, as realloc() does on failure.
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(memory, bytes);
}
extern "C" int posix_memalign(void** memory, size_t alignment, size_t size) noexcept
{
    QUIET_JUDGE("posix_memalign");
    // Must be a multiple of the pointer size and a power of two. With 8-byte pointers, 24 passes
    // the first test but not the second, as 24 & 23 is 16.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* allocated = __libc_memalign(alignment, size);
    // posix_memalign() reports failure by its return value, and the caller's pointer is left
    // unchanged.
    if (allocated == nullptr)
        return ENOMEM;
    *memory = allocated;
    return 0;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    QUIET_JUDGE("aligned_alloc");
    return __libc_memalign(alignment, size);
}
extern "C" void* memalign(size_t alignment, size_t size) noexcept
{
    QUIET_JUDGE("memalign");
    return __libc_memalign(alignment, size);
}
extern "C" void* valloc(size_t size) noexcept
{
    QUIET_JUDGE("valloc");
    return __libc_valloc(size);
}
extern "C" void* pvalloc(size_t size) noexcept
{
    QUIET_JUDGE("pvalloc");
    return __libc_pvalloc(size);
}

// operator new and delete, every replaceable form.
void* operator new(size_t size)
{
    QUIET_JUDGE("operator new");
    // Throws std::bad_alloc if there is no memory and no new-handler to ask.
    return pulsino::test::Allocate(size, 0, true);
}
void* operator new[](size_t size)
{
    QUIET_JUDGE("operator new[]");
    return pulsino::test::Allocate(size, 0, true);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    QUIET_JUDGE("operator new");
    // The false makes a failure come back as null instead of an exception, which could not leave
    // this noexcept function.
    return pulsino::test::Allocate(size, 0, false);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    QUIET_JUDGE("operator new[]");
    return pulsino::test::Allocate(size, 0, false);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    QUIET_JUDGE("operator new");
    // Aligned blocks may come from __libc_memalign(), which __libc_free() also takes back, so the
    // delete forms need not know how a block was made.
    return pulsino::test::Allocate(size, static_cast<size_t>(alignment), true);
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    QUIET_JUDGE("operator new[]");
    return pulsino::test::Allocate(size, static_cast<size_t>(alignment), true);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    QUIET_JUDGE("operator new");
    return pulsino::test::Allocate(size, static_cast<size_t>(alignment), false);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    QUIET_JUDGE("operator new[]");
    return pulsino::test::Allocate(size, static_cast<size_t>(alignment), false);
}

// The extra parameters stay unnamed and unused: glibc finds a block's size and alignment by
// itself. The forms of a kind share one name in the notes, whatever they were passed.
#define QUIET_DELETE(name, ...)                                                                                        \
    void name(void* memory __VA_OPT__(, ) __VA_ARGS__) noexcept                                                        \
    {                                                                                                                  \
        if (memory != nullptr)                                                                                         \
            QUIET_JUDGE(#name);                                                                                        \
        __libc_free(memory);                                                                                           \
    }
QUIET_DELETE(operator delete)
QUIET_DELETE(operator delete[])
QUIET_DELETE(operator delete, const std::nothrow_t&)
QUIET_DELETE(operator delete[], const std::nothrow_t&)
QUIET_DELETE(operator delete, size_t)
QUIET_DELETE(operator delete[], size_t)
QUIET_DELETE(operator delete, std::align_val_t)
QUIET_DELETE(operator delete[], std::align_val_t)
QUIET_DELETE(operator delete, std::align_val_t, const std::nothrow_t&)
QUIET_DELETE(operator delete[], std::align_val_t, const std::nothrow_t&)
QUIET_DELETE(operator delete, size_t, std::align_val_t)
QUIET_DELETE(operator delete[], size_t, std::align_val_t)

// Locks and waits.
QUIET_HOOK(pthread_mutex_lock, int, (pthread_mutex_t * mutex), (mutex), noexcept)
QUIET_HOOK(pthread_mutex_trylock, int, (pthread_mutex_t * mutex), (mutex), noexcept)
QUIET_HOOK(pthread_mutex_unlock, int, (pthread_mutex_t * mutex), (mutex), noexcept)
QUIET_HOOK(pthread_mutex_timedlock, int, (pthread_mutex_t * mutex, const timespec* until), (mutex, until), noexcept)
QUIET_HOOK(pthread_mutex_clocklock, int, (pthread_mutex_t * mutex, clockid_t clock, const timespec* until),
           (mutex, clock, until), noexcept)
QUIET_HOOK(pthread_cond_wait, int, (pthread_cond_t * condition, pthread_mutex_t* mutex), (condition, mutex))
QUIET_HOOK(pthread_cond_timedwait, int, (pthread_cond_t * condition, pthread_mutex_t* mutex, const timespec* until),
           (condition, mutex, until))
QUIET_HOOK(pthread_cond_clockwait, int,
           (pthread_cond_t * condition, pthread_mutex_t* mutex, clockid_t clock, const timespec* until),
           (condition, mutex, clock, until))
QUIET_HOOK(pthread_cond_signal, int, (pthread_cond_t * condition), (condition), noexcept)
QUIET_HOOK(pthread_cond_broadcast, int, (pthread_cond_t * condition), (condition), noexcept)
QUIET_HOOK(pthread_rwlock_rdlock, int, (pthread_rwlock_t * lock), (lock), noexcept)
QUIET_HOOK(pthread_rwlock_wrlock, int, (pthread_rwlock_t * lock), (lock), noexcept)
QUIET_HOOK(nanosleep, int, (const timespec* duration, timespec* left), (duration, left))
QUIET_HOOK(clock_nanosleep, int, (clockid_t clock, int flags, const timespec* duration, timespec* left),
           (clock, flags, duration, left))
QUIET_HOOK(usleep, int, (useconds_t duration), (duration))

// Files and sockets. open() and openat() take a mode only with some flags.
QUIET_NEXT(open)
QUIET_NEXT(open64)
QUIET_NEXT(openat)
QUIET_NEXT(openat64)
namespace {
// Reading an argument that was not passed is undefined, so the flags decide. O_TMPFILE includes
// the bit of O_DIRECTORY, hence the comparison with the whole mask: a plain O_DIRECTORY open
// carries no mode.
mode_t ModeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                        : 0;
}
} // namespace
// The optional first parameter is for openat() and must be named directory, since the body
// forwards it by that name. The mode is always passed on, as 0 when the caller gave none, and is
// then ignored.
#define QUIET_OPEN(name, ...)                                                                                          \
    extern "C" int name(__VA_ARGS__ __VA_OPT__(, ) const char* path, int flags, ...)                                   \
    {                                                                                                                  \
        QUIET_JUDGE(#name);                                                                                            \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        const mode_t mode = ModeArgument(flags, arguments);                                                            \
        va_end(arguments);                                                                                             \
        return QUIET_NEXT_CALL(name)(__VA_OPT__(directory, ) path, flags, mode);                                       \
    }
QUIET_OPEN(open)
QUIET_OPEN(open64)
QUIET_OPEN(openat, int directory)
QUIET_OPEN(openat64, int directory)
QUIET_HOOK(creat, int, (const char* path, mode_t mode), (path, mode))
QUIET_HOOK(read, ssize_t, (int fd, void* buffer, size_t bytes), (fd, buffer, bytes))
QUIET_HOOK(pread, ssize_t, (int fd, void* buffer, size_t bytes, off_t at), (fd, buffer, bytes, at))
QUIET_HOOK(readv, ssize_t, (int fd, const iovec* parts, int count), (fd, parts, count))
QUIET_HOOK(pwrite, ssize_t, (int fd, const void* buffer, size_t bytes, off_t at), (fd, buffer, bytes, at))
QUIET_HOOK(writev, ssize_t, (int fd, const iovec* parts, int count), (fd, parts, count))
QUIET_HOOK(socket, int, (int domain, int type, int protocol), (domain, type, protocol), noexcept)
QUIET_HOOK(connect, int, (int fd, const sockaddr* address, socklen_t length), (fd, address, length))
QUIET_HOOK(accept, int, (int fd, sockaddr* address, socklen_t* length), (fd, address, length))
QUIET_HOOK(send, ssize_t, (int fd, const void* buffer, size_t bytes, int flags), (fd, buffer, bytes, flags))
QUIET_HOOK(recv, ssize_t, (int fd, void* buffer, size_t bytes, int flags), (fd, buffer, bytes, flags))
QUIET_HOOK(sendto, ssize_t,
           (int fd, const void* buffer, size_t bytes, int flags, const sockaddr* to, socklen_t length),
           (fd, buffer, bytes, flags, to, length))
QUIET_HOOK(recvfrom, ssize_t, (int fd, void* buffer, size_t bytes, int flags, sockaddr* from, socklen_t* length),
           (fd, buffer, bytes, flags, from, length))
QUIET_HOOK(sendmsg, ssize_t, (int fd, const msghdr* message, int flags), (fd, message, flags))
QUIET_HOOK(recvmsg, ssize_t, (int fd, msghdr* message, int flags), (fd, message, flags))
QUIET_HOOK(poll, int, (pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
QUIET_HOOK(ppoll, int, (pollfd * fds, nfds_t count, const timespec* timeout, const sigset_t* mask),
           (fds, count, timeout, mask))
QUIET_HOOK(select, int, (int count, fd_set* reads, fd_set* writes, fd_set* errors, timeval* timeout),
           (count, reads, writes, errors, timeout))
QUIET_HOOK(epoll_wait, int, (int fd, epoll_event* events, int count, int timeout), (fd, events, count, timeout))

// An eventfd is noted when made and forgotten when closed: 8 bytes written to
// one are the wake-up of the window's thread, allowed.
QUIET_NEXT(eventfd)
extern "C" int eventfd(unsigned int count, int flags) noexcept
{
    QUIET_JUDGE("eventfd");
    const int fd = QUIET_NEXT_CALL(eventfd)(count, flags);
    // A failed call returns -1, which SetEventFd() drops. errno is left for the caller.
    pulsino::test::SetEventFd(fd, true);
    return fd;
}
QUIET_NEXT(close)
extern "C" int close(int fd)
{
    QUIET_JUDGE("close");
    // Forgotten before the descriptor is closed. Once it is closed, another thread's eventfd() may
    // get the same number, and clearing the bit afterwards would erase that new mark.
    pulsino::test::SetEventFd(fd, false);
    return QUIET_NEXT_CALL(close)(fd);
}
QUIET_NEXT(write)
extern "C" ssize_t write(int fd, const void* buffer, size_t bytes)
{
    // Both conditions must hold for a silent write: 8 bytes to a known eventfd pass, while 4 bytes
    // to it or 8 bytes to a file are noted.
    if (tRunning != 0 && !(bytes == sizeof(uint64_t) && pulsino::test::IsEventFd(fd))) [[unlikely]]
        Note("write", __builtin_return_address(0));
    return QUIET_NEXT_CALL(write)(fd, buffer, bytes);
}

// Logging through stdio (which writes with libc's inner calls, unseen above).
QUIET_HOOK(fopen, FILE*, (const char* path, const char* mode), (path, mode))
QUIET_HOOK(fwrite, size_t, (const void* data, size_t size, size_t count, FILE* stream), (data, size, count, stream))
QUIET_HOOK(fputs, int, (const char* text, FILE* stream), (text, stream))
QUIET_HOOK(puts, int, (const char* text), (text))
QUIET_HOOK(fflush, int, (FILE * stream), (stream))
QUIET_HOOK(vfprintf, int, (FILE * stream, const char* format, va_list arguments), (stream, format, arguments))
QUIET_HOOK(vprintf, int, (const char* format, va_list arguments), (format, arguments))
extern "C" int fprintf(FILE* stream, const char* format, ...)
{
    QUIET_JUDGE("fprintf");
    va_list arguments;
    va_start(arguments, format);
    const int written = QUIET_NEXT_CALL(vfprintf)(stream, format, arguments);
    va_end(arguments);
    return written;
}
extern "C" int printf(const char* format, ...)
{
    QUIET_JUDGE("printf");
    va_list arguments;
    va_start(arguments, format);
    // printf() is vfprintf() on stdout, and uses the target found for the vfprintf hook above.
    const int written = QUIET_NEXT_CALL(vfprintf)(stdout, format, arguments);
    va_end(arguments);
    return written;
}

// The libraries' calls our callbacks make.
QUIET_LIBRARY_CALL(kJackLibrary, jack_frames_since_cycle_start, jack_nframes_t, (const jack_client_t* client), (client))
QUIET_LIBRARY_CALL(kJackLibrary, jack_last_frame_time, jack_nframes_t, (const jack_client_t* client), (client))
QUIET_LIBRARY_CALL(kJackLibrary, jack_port_get_buffer, void*, (jack_port_t * port, jack_nframes_t frames),
                   (port, frames))
QUIET_LIBRARY_CALL(kJackLibrary, jack_port_get_latency_range, void,
                   (jack_port_t * port, jack_latency_callback_mode_t mode, jack_latency_range_t* range),
                   (port, mode, range))
QUIET_LIBRARY_CALL(kJackLibrary, jack_midi_get_event_count, uint32_t, (void* buffer), (buffer))
QUIET_LIBRARY_CALL(kJackLibrary, jack_midi_event_get, int, (jack_midi_event_t * event, void* buffer, uint32_t index),
                   (event, buffer, index))
QUIET_LIBRARY_CALL(kJackLibrary, jack_midi_clear_buffer, void, (void* buffer), (buffer))
QUIET_LIBRARY_CALL(kJackLibrary, jack_midi_event_write, int,
                   (void* buffer, jack_nframes_t at, const jack_midi_data_t* data, size_t size),
                   (buffer, at, data, size))
QUIET_LIBRARY_CALL(kJackLibrary, jack_ringbuffer_write_space, size_t, (const jack_ringbuffer_t* ring), (ring))
QUIET_LIBRARY_CALL(kJackLibrary, jack_ringbuffer_write, size_t,
                   (jack_ringbuffer_t * ring, const char* data, size_t size), (ring, data, size))
QUIET_LIBRARY_CALL(kPulseLibrary, pa_stream_begin_write, int, (pa_stream * stream, void** data, size_t* bytes),
                   (stream, data, bytes))
QUIET_LIBRARY_CALL(kPulseLibrary, pa_stream_cancel_write, int, (pa_stream * stream), (stream))
QUIET_LIBRARY_CALL(kPulseLibrary, pa_stream_write, int,
                   (pa_stream * stream, const void* data, size_t bytes, pa_free_cb_t release, int64_t offset,
                    pa_seek_mode_t seek),
                   (stream, data, bytes, release, offset, seek))

// Where our callbacks are handed over: one from a module of ours runs wrapped.
QUIET_NEXT_LATER(jack_set_process_callback)
extern "C" int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback, void* argument)
{
    using namespace pulsino::test;
    // The library's registration work is not held against a callback that calls this. It also sets
    // the mark to 0, so the complaint below is stored with kind -1.
    const TUnmarked unmarked;
    const auto next = QUIET_NEXT_CALL(jack_set_process_callback, kJackLibrary);
    // A null callback takes one away and must reach JACK as null: wrapped, it would be called.
    // Callbacks from elsewhere, such as a test's own client, run unwatched.
    if (callback == nullptr || !InOurModule(reinterpret_cast<const void*>(callback)))
        return next(client, callback, argument);
    // The increment gives each registration a slot of its own, even from several threads at once.
    // Registering the same callback again uses another slot.
    const size_t slot = gJackSlotsUsed.fetch_add(1);
    if (slot >= kSlots) {
        // Calls Note() directly because QUIET_JUDGE would stay silent with no mark set. The
        // complaint thus raises ForbiddenCount(), and a test that expects 0 fails instead of
        // passing with a callback unwatched.
        Note("(no slot left to watch a JACK callback)", nullptr);
        return next(client, callback, argument);
    }
    // Filled before JACK learns of it, as JACK's thread may call the wrapper as soon as it is
    // registered.
    gJackSlots[slot] = {callback, argument};
    return next(client, &WatchedJackProcess, &gJackSlots[slot]);
}

// Found at the first call and not at start, when libpulse may not be loaded yet and the lookup
// would abort the program.
QUIET_NEXT_LATER(pa_stream_set_write_callback)
extern "C" void pa_stream_set_write_callback(pa_stream* stream, pa_stream_request_cb_t callback, void* userdata)
{
    using namespace pulsino::test;
    const TUnmarked unmarked;
    const auto next = QUIET_NEXT_CALL(pa_stream_set_write_callback, kPulseLibrary);
    // As with JACK, null must go through bare so that it removes the callback.
    if (callback == nullptr || !InOurModule(reinterpret_cast<const void*>(callback)))
        return next(stream, callback, userdata);
    const size_t slot = gPulseSlotsUsed.fetch_add(1);
    if (slot >= kSlots) {
        // The module's callback is still registered, so sound goes on, but its runs are neither
        // marked nor counted.
        Note("(no slot left to watch a libpulse callback)", nullptr);
        return next(stream, callback, userdata);
    }
    // Must stay ahead of the registration, after which libpulse may call the wrapper from its own
    // thread.
    gPulseSlots[slot] = {callback, userdata};
    next(stream, &WatchedPulseWrite, &gPulseSlots[slot]);
}
