// Notification.h: googletest's Notification on a Windows event, forced into every file of the Windows
// tests. Debian's default MinGW-w64 compiler has the win32 thread model, whose C++ library has no
// std::mutex for googletest's own; the rest of googletest's threading there is Win32 already.
#ifndef TELQUAR8_TESTS_NOTIFICATION_H
#define TELQUAR8_TESTS_NOTIFICATION_H

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif
