#pragma once
// The plain modal error box (error icon, one OK button).
#include <QString>

#include <functional>

namespace platform {

// Shows the box and returns once it is closed.
void ShowErrorBox(const QString& title, const QString& text);
// Tests answer the box through this hook: when set, it is called instead of
// showing anything. Empty restores the real box.
void SetErrorBoxHook(std::function<void(const QString& title, const QString& text)> hook);

}  // namespace platform
