#pragma once

#include <csignal>

#include <sys/resource.h>

namespace tarnwick::testing {

// While it lives, files this process writes can't grow past `bytes`: a full
// disk that stops root too, whom permissions don't. Writing past it fails
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
        : m_previousHandler(std::signal(SIGXFSZ, SIG_IGN))
    {
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        if (m_set) {
            rlimit limit = m_previous;
            limit.rlim_cur = bytes;
            m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether the limit holds (a test asserts it before relying on it).
    bool isSet() const { return m_set; }

private:
    void (*m_previousHandler)(int);
    rlimit m_previous{};
    bool m_set = false;
};

} // namespace tarnwick::testing
