// Users of the system other than the one the tests run as, for the tests of what another
// local user can do to a run: made for one test and removed after it, and a child process
// that takes one on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace njdeck::test {

struct user {
    uid_t uid;
    gid_t gid;
};

// A user of the system for one test, made under a name of this process's own (the role and
// the process id), so that tests running at once never share one, and removed again when the
// test ends; none unless the test runs as root. A user of that name already there is used
// and left as it was.
class test_user {
public:
    explicit test_user(std::string_view role);
    ~test_user();
    test_user(const test_user&) = delete;
    test_user& operator=(const test_user&) = delete;

    explicit operator bool() const { return who_.has_value(); }
    const user& operator*() const { return *who_; }
    const user* operator->() const { return &*who_; }

private:
    std::string name_;
    std::optional<user> who_;
    bool made_ = false;
};

// Takes on the user's identity, groups and all; for a child process.
bool become(const user& who);

// Runs what in a child process as the user; true when it returned true there.
bool as_user(const user& who, const std::function<bool()>& what);

}  // namespace njdeck::test
