#include "ptyport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

PtyPort::~PtyPort()
{
    if (!link.empty())
        unlink(link.c_str());
    if (slave >= 0)
        close(slave);
    if (master >= 0)
        close(master);
}

bool PtyPort::open(const std::string &linkPath, std::string &error)
{
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        error = std::string("openpty failed: ") + strerror(errno);
        return false;
    }
    slavePath = name;
    // Raw on both sides: no echo, no line editing, no translation of CR/LF or 0x11/0x13,
    // which would corrupt binary frames.
    for (int fd : {master, slave}) {
        termios tio{};
        if (tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tio.c_cc[VMIN] = 1;
            tio.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!linkPath.empty()) {
        // A link left behind by a killed run is replaced; anything else is not ours.
        struct stat st;
        if (lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = linkPath + " exists and is not a symbolic link";
                return false;
            }
            unlink(linkPath.c_str());
        }
        if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
            error = "cannot create link " + linkPath + ": " + strerror(errno);
            return false;
        }
        link = linkPath;
    }
    return true;
}

void PtyPort::readInto(Bytes &buffer)
{
    uint8_t chunk[512];
    for (;;) {
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0) {
            buffer.insert(buffer.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: all read. EIO would mean no slave side, which cannot happen while the
        // simulator holds it; it is treated as "nothing there" rather than a reason to quit.
        return;
    }
}

size_t PtyPort::write(const Bytes &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

long PtyPort::hostBaud() const
{
    // The terminal's settings belong to the device, not to one descriptor: the
    // simulator's own slave descriptor sees the speed the host chose.
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0)
        return 0;
    switch (cfgetospeed(&tio)) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}
