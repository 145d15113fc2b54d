#include "platform/core/fileapi.h"

#include <array>
#include <thread>
#include <utility>

// The parts of the system unit that every system shares: the handle's moves and the test seam.
namespace FileApi {
namespace {

constexpr std::size_t CallKinds = std::size_t(Call::Link) + 1;

struct Injection {
    int countdown = 0;
    Fault fault = Fault::None;
};

std::array<Injection, CallKinds> &injections()
{
    static std::array<Injection, CallKinds> table;
    return table;
}

std::array<int, CallKinds> &counts()
{
    static std::array<int, CallKinds> table{};
    return table;
}

// Only the program's own thread is counted and failed: a lock file's heartbeat writes from a thread of its
// own, at moments no test can foresee.
std::thread::id &countedThread()
{
    static std::thread::id id = std::this_thread::get_id();
    return id;
}

} // namespace

Status failure(Fault fault, Call call)
{
    return Status{fault, 0, call};
}

Handle::Handle(Handle &&other) noexcept : m_native(std::exchange(other.m_native, Invalid)) {}

Handle &Handle::operator=(Handle &&other) noexcept
{
    if (this != &other) {
        close();
        m_native = std::exchange(other.m_native, Invalid);
    }
    return *this;
}

namespace Testing {

void failCall(Call call, int nth, Fault fault)
{
    countedThread() = std::this_thread::get_id();
    injections()[std::size_t(call)] = Injection{nth, fault};
}

int calls(Call call)
{
    return counts()[std::size_t(call)];
}

void resetCalls()
{
    countedThread() = std::this_thread::get_id();
    counts().fill(0);
}

std::optional<Status> injected(Call call)
{
    if (std::this_thread::get_id() != countedThread())
        return std::nullopt;
    ++counts()[std::size_t(call)];
    Injection &injection = injections()[std::size_t(call)];
    if (injection.countdown <= 0 || --injection.countdown > 0)
        return std::nullopt;
    return Status{injection.fault, 0, call};
}

} // namespace Testing
} // namespace FileApi
