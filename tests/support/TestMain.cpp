// The main of every test suite. Besides running the tests it checks what each
// test leaves behind, so that a suite passes run as one process in any order:
// a test that ends with a thread of the library still unjoined fails the run,
// and render-device libraries whose devices are gone are forgotten, so that
// the device table (which never gives an entry back) does not fill up.

#include "core/Thread.h"
#include "graphics/RenderDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class LeftBehindCheck : public testing::EmptyTestEventListener
{
public:
    // Suite-wide fixtures (SetUpTestSuite) are set up before this.
    void OnTestStart(testing::TestInfo const&) override { m_threads = GAME::GetUnjoinedThreadCount(); }

    // Runs after the test's fixture is destroyed.
    void OnTestEnd(testing::TestInfo const& test) override
    {
        GAME::RenderDevice::ForgetDestroyedDevicesForTests();
        int const threads = GAME::GetUnjoinedThreadCount();
        if (threads == m_threads)
            return;
        std::string const name = std::string(test.test_suite_name()) + "." + test.name();
        std::fprintf(stderr, "%s: %d thread(s) of the library started and not joined by the end of the test\n",
                     name.c_str(), threads - m_threads);
        m_offenders.push_back(name);
    }

    std::vector<std::string> const& Offenders() const { return m_offenders; }

private:
    int m_threads = 0;
    std::vector<std::string> m_offenders;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    auto* check = new LeftBehindCheck;
    testing::UnitTest::GetInstance()->listeners().Append(check);
    int const result = RUN_ALL_TESTS();
    if (!check->Offenders().empty()) {
        std::fprintf(stderr, "%zu test(s) left threads running:\n", check->Offenders().size());
        for (std::string const& name : check->Offenders())
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 1;
    }
    return result;
}
