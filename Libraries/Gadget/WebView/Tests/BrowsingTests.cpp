// Where a view with a home lets its pages go, and when it tries again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Browsing.h"

namespace velto::webview {
namespace {

using Verdict = NavigationVerdict;

TEST(Origins, SchemeHostAndPortAreCompared) {
  struct Case {
    const char* url;
    std::optional<Origin> origin;
  };
  const std::vector<Case> cases{
      {"https://chat.example.org/chat", Origin{"https", "chat.example.org", 443}},
      {"HTTPS://Chat.Example.ORG./x?y#z", Origin{"https", "chat.example.org", 443}},
      {"http://localhost:8443", Origin{"http", "localhost", 8443}},
      {"https://user:pw@evil.example:444/", Origin{"https", "evil.example", 444}},
      // The last @ ends the user information: the host is what follows it.
      {"https://localhost:8443@evil.example/", Origin{"https", "evil.example", 443}},
      {"https://[::1]:9/", Origin{"https", "[::1]", 9}},
      {"https://a.example:99999/", std::nullopt},
      {"https://a.example:12x/", std::nullopt},
      {"https:///path", std::nullopt},
      {"https:example.org", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
  }
}

TEST(Navigation, TheHomeOriginStaysEverythingElseLeavesOrIsRefused) {
  const std::optional<Origin> home = url_origin("https://localhost:8443/chat");
  struct Case {
    const char* url;
    bool new_window;
    bool main_frame;
    bool user;
    Verdict verdict;
  };
  const std::vector<Case> cases{
      {"https://localhost:8443/chat/room", false, true, true, Verdict::Stay},
      {"https://LOCALHOST:8443/other", false, true, false, Verdict::Stay},
      {"about:blank", false, true, false, Verdict::Stay},
      // A link the user follows to another site leaves the chat alone.
      {"https://example.org/article", false, true, true, Verdict::HandOver},
      {"http://localhost:8443/chat", false, true, true, Verdict::HandOver},
      {"https://localhost:8444/chat", false, true, true, Verdict::HandOver},
      // A page's own redirect elsewhere (sign-in) stays in the view.
      {"https://sso.example.org/login", false, true, false, Verdict::Stay},
      // New windows never open in the engine, even for the home itself.
      {"https://example.org/", true, true, false, Verdict::HandOver},
      {"https://localhost:8443/chat", true, true, true, Verdict::HandOver},
      {"mailto:someone@example.org", false, true, true, Verdict::HandOver},
      {"tel:+123", false, true, false, Verdict::HandOver},
      // Nothing that names this machine or runs code reaches a handler.
      {"file:///etc/passwd", false, true, true, Verdict::Refuse},
      {"file:///usr/bin/xterm", true, true, true, Verdict::Refuse},
      {"javascript:alert(1)", true, true, true, Verdict::Refuse},
      {"data:text/html,<b>x</b>", false, true, true, Verdict::Refuse},
      // What the page made itself ("save as" of its own data) is its own.
      {"blob:https://localhost:8443/6f1c2a", false, true, true, Verdict::Stay},
      {"blob:https://example.org/6f1c2a", false, true, true, Verdict::Refuse},
      {"blob:null/6f1c2a", false, true, false, Verdict::Refuse},
      {"vscode://open?x", false, true, true, Verdict::Refuse},
      {"ms-settings:", false, true, true, Verdict::Refuse},
      // Embedded players and previews are theirs to load.
      {"https://video.example.net/embed/1", false, false, false, Verdict::Stay},
  };
  for (const Case& c : cases) {
    const NavigationRequest request{c.url, c.new_window, c.main_frame, c.user};
    EXPECT_EQ(judge_navigation(request, home), c.verdict) << c.url;
  }
}

TEST(Navigation, WithoutAHomeTheViewIsAPlainBrowser) {
  EXPECT_EQ(judge_navigation({"https://example.org/", false, true, true}, std::nullopt), Verdict::Stay);
  EXPECT_EQ(judge_navigation({"https://example.org/", true, true, true}, std::nullopt), Verdict::Refuse);
}

TEST(Retry, WaitsDoubleUpToThirtySecondsAndStartAgainAfterASuccess) {
  RetrySchedule schedule;
  std::vector<long long> waits;
  for (int i = 0; i < 7; ++i) {
    waits.push_back(schedule.next().count());
  }
  EXPECT_EQ(waits, (std::vector<long long>{2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  schedule.reset();
  EXPECT_EQ(schedule.next().count(), 2000);
}

TEST(Crashes, AFewReloadsAMinuteThenNoMore) {
  using namespace std::chrono_literals;
  CrashGuard guard;
  const auto t0 = CrashGuard::Clock::time_point{} + 1h;
  EXPECT_TRUE(guard.allow_reload(t0));
  EXPECT_TRUE(guard.allow_reload(t0 + 5s));
  EXPECT_TRUE(guard.allow_reload(t0 + 10s));
  EXPECT_FALSE(guard.allow_reload(t0 + 15s));
  // Crashes far apart are each recovered.
  CrashGuard spread;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(spread.allow_reload(t0 + i * 31s)) << i;
  }
  // The user's own reload starts afresh.
  guard.reset();
  EXPECT_TRUE(guard.allow_reload(t0 + 16s));
}

TEST(OwnPages, TheHomeIsScriptDataNeverMarkup) {
  const std::string page = own_page_html(OwnPage::Crashed, "https://h/</script><script>alert(1)</script>\"");
  EXPECT_EQ(page.find("</script><script>alert"), std::string::npos);
  EXPECT_NE(page.find("id=\"reload\""), std::string::npos);
  const std::string offline = own_page_html(OwnPage::Offline, "https://h/chat");
  EXPECT_EQ(offline.find("id=\"reload\""), std::string::npos);
  EXPECT_NE(offline.find("content=\"offline\""), std::string::npos);
  EXPECT_NE(own_page_html(OwnPage::Certificate, "https://h/").find("identity could not be verified"),
            std::string::npos);
}

}  // namespace
}  // namespace velto::webview
