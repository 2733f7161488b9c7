// What a view answers when a page asks for a permission.

#include <gtest/gtest.h>

#include <vector>

#include "Permissions.h"

namespace velto::webview {
namespace {

TEST(Permissions, NotificationsOnlyForTheHomesOrigin) {
  const std::optional<Origin> home = url_origin("https://localhost:8443/chat");
  struct Case {
    PermissionKind kind;
    const char* page;
    std::optional<Origin> home;
    PermissionVerdict verdict;
  };
  using enum PermissionVerdict;
  const std::vector<Case> cases{
      {PermissionKind::Notifications, "https://localhost:8443/chat", home, Grant},
      {PermissionKind::Notifications, "https://LOCALHOST:8443/other?x#y", home, Grant},
      // Another host, port or scheme is another origin.
      {PermissionKind::Notifications, "https://127.0.0.1:8443/chat", home, Deny},
      {PermissionKind::Notifications, "https://localhost:8444/chat", home, Deny},
      {PermissionKind::Notifications, "http://localhost:8443/chat", home, Deny},
      {PermissionKind::Notifications, "https://localhost:8443@evil.example/chat", home, Deny},
      {PermissionKind::Notifications, "about:blank", home, Deny},
      {PermissionKind::Notifications, "", home, Deny},
      // Without a home, and for anything else, the browser decides.
      {PermissionKind::Notifications, "https://localhost:8443/chat", std::nullopt, Default},
      {PermissionKind::Other, "https://localhost:8443/chat", home, Default},
      {PermissionKind::Other, "https://127.0.0.1:8443/chat", home, Default},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_permission(c.kind, c.page, c.home), c.verdict) << c.page;
  }
}

}  // namespace
}  // namespace velto::webview
