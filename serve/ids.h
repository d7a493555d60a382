// The IDs the server hands out (a follower's watch ID, a resume token): 128 random bits in
// URL-safe base64, behind the instance's name and a dot where --instance gives one, so that a
// proxy in front of several instances can send each ID back to the instance that made it.
#pragma once

#include <string>
#include <string_view>

namespace serve {

// "NAME.xxxxxxxxxxxxxxxxxxxxxx" (22 characters of [A-Za-z0-9_-]), or just those without a name.
std::string NewId(std::string_view instance);

// An instance's name: 1 to 32 of [a-z0-9-].
bool InstanceNameAllowed(std::string_view name);

// The instance an ID names ("" for an ID without one).
std::string_view IdInstance(std::string_view id);

}  // namespace serve
