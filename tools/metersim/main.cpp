// tm8215c-sim: TM8215C meters on a pseudo-terminal, and optionally behind TCP sides as a
// gateway presents them; the peer of the tests and the demo.
#include "answerscheduler.h"
#include "bus.h"
#include "controlcommands.h"
#include "framelog.h"
#include "ptyport.h"
#include "requestframer.h"
#include "simoptions.h"
#include "tcpserver.h"
#include "wirepace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    const ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
}

bool installSignalHandlers()
{
    if (pipe(signalPipe) != 0)
        return false;
    for (int fd : signalPipe)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader of our stdout that went away must not take the meters with it.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

void say(const std::string &line)
{
    fputs((line + "\n").c_str(), stdout);
    fflush(stdout);
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

Deadline earliest(const Deadline &a, const Deadline &b)
{
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}

// How long to wait for the deadline, to the nanosecond; nullopt: no deadline.
// Whole milliseconds, as poll() takes them, would hold every frame boundary back by up to
// a millisecond, more than half the silence of a fast line.
std::optional<timespec> waitFor(const Deadline &first)
{
    if (!first)
        return std::nullopt;
    const long long ns =
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   *first - std::chrono::steady_clock::now())
                                   .count());
    timespec wait{};
    wait.tv_sec = time_t(ns / 1000000000);
    wait.tv_nsec = long(ns % 1000000000);
    return wait;
}

// Reads what stdin has and runs each complete line; false once stdin is at its end.
bool readCommands(std::string &pending, Bus &bus, TcpSides &tcpSides)
{
    char chunk[512];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    pending.append(chunk, size_t(n));
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        say(runControlCommand(line, bus, tcpSides));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    SimOptions options;
    std::string error;
    const auto outcome =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error);
    if (outcome == ParseOutcome::Help) {
        std::cout << usageText();
        return 0;
    }
    if (outcome == ParseOutcome::Error) {
        std::cerr << "tm8215c-sim: " << error << "\n(see tm8215c-sim --help)\n";
        return 2;
    }
    if (options.exitWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    if (!installSignalHandlers()) {
        std::cerr << "tm8215c-sim: cannot set up signal handling\n";
        return 1;
    }

    FrameLog log;
    if (!options.frameLog.empty() && !log.open(options.frameLog, error)) {
        std::cerr << "tm8215c-sim: " << error << "\n";
        return 1;
    }
    WirePace wire(options.wireBaud);
    // The kernel may otherwise let a timed wakeup slip by 50 us, a tenth of a byte at
    // 115200 baud, on every frame boundary.
    if (wire.paced())
        prctl(PR_SET_TIMERSLACK, 1UL);
    AnswerScheduler scheduler(wire);
    const Origin pty{scheduler, {}};
    Bus bus(options, log);
    if (!bus.isValid(error)) {
        std::cerr << "tm8215c-sim: " << error << "\n";
        return 1;
    }
    PtyPort port;
    if (!port.open(options.link, error)) {
        std::cerr << "tm8215c-sim: " << error << "\n";
        return 1;
    }
    TcpSides tcpSides;
    for (const auto &[framing, tcpPort] :
         {std::pair(Framing::Tcp, options.tcpPort), std::pair(Framing::Rtu, options.rtuTcpPort)}) {
        if (!tcpPort)
            continue;
        tcpSides.push_back(std::make_unique<TcpServer>(framing));
        if (!tcpSides.back()->listen(*tcpPort, error)) {
            std::cerr << "tm8215c-sim: " << error << "\n";
            return 1;
        }
    }
    // The port path first: every reader takes the first line for it.
    say(port.path());
    for (const auto &side : tcpSides)
        say(side->url());

    RequestFramer framer(wire);
    std::string pendingCommand;
    bool stdinOpen = true;
    Bytes incoming;
    std::vector<pollfd> fds;
    std::vector<size_t> sideFds; // where each TCP side's entries start in fds
    for (;;) {
        fds = {{signalPipe[0], POLLIN, 0},
               {port.fd(), POLLIN, 0},
               {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        Deadline next = earliest(framer.deadline(), scheduler.deadline());
        sideFds.clear();
        for (const auto &side : tcpSides) {
            sideFds.push_back(fds.size());
            side->addPollFds(fds);
            next = earliest(next, side->deadline());
        }
        const std::optional<timespec> wait = waitFor(next);
        if (ppoll(fds.data(), fds.size(), wait ? &*wait : nullptr, nullptr) < 0 && errno != EINTR) {
            std::cerr << "tm8215c-sim: poll failed\n";
            break;
        }
        if (fds[0].revents & POLLIN)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (fds[1].revents & POLLIN) {
            incoming.clear();
            port.readInto(incoming);
            framer.append(incoming, now);
        }
        // The meter answers once the frame is over and the line has been quiet long
        // enough to tell.
        while (auto frame = framer.take(now)) {
            // At the wrong speed the meters hear only garbled bytes.
            if (options.lineBaud > 0 && port.hostBaud() != options.lineBaud)
                continue;
            bus.handleRequest(frame->bytes, frame->end, frame->end + wire.frameSilence(), pty);
        }
        scheduler.writeDue(std::chrono::steady_clock::now(), port, log);
        for (size_t i = 0; i < tcpSides.size(); ++i)
            tcpSides[i]->serve(&fds[sideFds[i]], now, bus, log);
        if (stdinOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            stdinOpen = readCommands(pendingCommand, bus, tcpSides);
    }
    return 0;
}
