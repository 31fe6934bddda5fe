#include "InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set in the supervisor; the session, a fork of it, inherits the answer with the descriptor.
bool otherInstance = false;
bool acquired = false;

// A directory only this user can use: made 0700 if missing, refused when it is a link, another
// user's or open to others.
bool privateDirectory(const std::string &path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info = {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

std::string lockDirectory()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat info = {};
        if (stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
            return runtime;
    }
    const char *temporary = std::getenv("TMPDIR");
    const std::string base = temporary && *temporary == '/' ? temporary : "/tmp";
    const std::string fallback = base + "/veltrana-" + std::to_string(getuid());
    return privateDirectory(fallback) ? fallback : std::string();
}

} // namespace

namespace instancelock {

bool acquire()
{
    if (acquired)
        return !otherInstance;
    acquired = true;
    const std::string directory = lockDirectory();
    if (directory.empty())
        return true;
    const std::string path = directory + "/veltrana-instance.lock";
    // Kept open for the process's life: the lock belongs to this open file, which the session
    // shares, and goes with the last holder.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return true;
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        return true;
    otherInstance = errno == EWOULDBLOCK;
    close(descriptor);
    return !otherInstance;
}

bool anotherInstanceRunning()
{
    return otherInstance;
}

} // namespace instancelock
