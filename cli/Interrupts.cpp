/*
 * Turns stop signals into events on a watcher thread: the signals are blocked and read through a
 * signalfd, which is polled together with a quit eventfd. The first signal sets the requested
 * flag, makes the wake eventfd readable and runs the stop action under the action mutex; a second
 * signal ends the process with 130. The destructor writes to the quit eventfd, joins the watcher
 * and only then unblocks the signals.
 */
#include "cli/Interrupts.h"

#include "core/platform/Error.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

namespace cobaltern::cli {

namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void Signal(int eventFd)
{
    uint64_t one = 1;
    if (::write(eventFd, &one, sizeof one) < 0) {
        // An eventfd only refuses at its counter's limit, which one write per signal never reaches.
    }
}

}  // namespace

Interrupts::Interrupts()
{
    sigset_t set = StopSignals();
    // The signals are blocked before the signalfd is made, so they queue for the descriptor
    // instead of taking their default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signals_ = FileDescriptor(signalfd(-1, &set, SFD_CLOEXEC));
    wake_ = FileDescriptor(eventfd(0, EFD_CLOEXEC));
    quit_ = FileDescriptor(eventfd(0, EFD_CLOEXEC));
    if (!signals_ || !wake_ || !quit_) throw Error("Could not watch for interrupts.");
    watcher_ = std::thread([this] { Watch(); });
}

Interrupts::~Interrupts()
{
    Signal(quit_.Get());
    watcher_.join();
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void Interrupts::SetStopAction(std::function<void()> action)
{
    std::lock_guard lock(actionMutex_);
    action_ = std::move(action);
    if (requested_ && action_) action_();
}

void Interrupts::Watch()
{
    for (;;) {
        pollfd fds[2] = {{signals_.Get(), POLLIN, 0}, {quit_.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) return;
        signalfd_siginfo info {};
        if (::read(signals_.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        // exchange returns the old flag, so only the first signal gets past here; any later one
        // exits at once.
        if (requested_.exchange(true)) {
            std::fprintf(stderr, "\ncobaltern-cli: interrupted again, stopping at once\n");
            std::_Exit(130);
        }
        std::fprintf(stderr, "\ncobaltern-cli: stopping the upload (interrupt again to quit at once)\n");
        Signal(wake_.Get());
        std::lock_guard lock(actionMutex_);
        if (action_) action_();
    }
}

}  // namespace cobaltern::cli
