// Users of the system other than the one the tests run as.
#include "support/other_user.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace njdeck::test {

test_user::test_user(std::string_view role)
    : name_(std::string(role) + "-" + std::to_string(::getpid()))
{
    if (::geteuid() != 0)
        return;
    const std::string make = "useradd --system --no-create-home --shell /usr/sbin/nologin " +
                             name_ + " 2>/dev/null";
    made_ = std::system(make.c_str()) == 0;
    if (const passwd* found = ::getpwnam(name_.c_str()))
        who_ = user{found->pw_uid, found->pw_gid};
}

test_user::~test_user()
{
    if (made_)
        static_cast<void>(std::system(("userdel " + name_ + " 2>/dev/null").c_str()));
}

bool become(const user& who)
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(who.gid) == 0 && ::setuid(who.uid) == 0;
}

bool as_user(const user& who, const std::function<bool()>& what)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(become(who) && what() ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace njdeck::test
