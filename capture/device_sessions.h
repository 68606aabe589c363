// The device sessions of the process whose threads have not ended, in the
// order they were launched: a device serves one session at a time, so a new
// thread lets those on its device that were asked to stop end first, and a
// device whose session is stuck in a call gets no new thread beside it.
//
// Its lock comes after every other lock of the module; nothing is locked or
// called while it is held.
#ifndef KRA64_CAPTURE_DEVICE_SESSIONS_H
#define KRA64_CAPTURE_DEVICE_SESSIONS_H

#include "capture/session.h"

#include <memory>
#include <string>
#include <vector>

namespace TavoKra {

namespace DeviceSessions {

void add(const std::shared_ptr<Session>& session);
// The thread of `session` has ended, or was never launched.
void remove(const Session& session);
// The sessions on the device of `session`, launched before it, that were
// asked to stop and have not ended.
std::vector<std::shared_ptr<const Session>> windingDownBefore(const Session& session);
// A session on `device` is in a call past its bound.
bool stuck(const std::string& device);
// The sessions whose threads have not ended.
std::size_t count();

}  // namespace DeviceSessions

}  // namespace TavoKra

#endif
