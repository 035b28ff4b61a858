/*
 * Saves each environment variable's value before its first change by set, then restores it, or
 * removes it if it was absent, when destroyed.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace dovrel::test {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first call for a name saves, so after two sets the destructor brings back the
        // value from before the test, not the first override.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace dovrel::test
