// A window's message map: a table that names, for a message or for one control's
// notification, the member function that handles it, and the lookup that calls it.
// Not for default handling: a window that finds no entry does what it would do anyway.
#pragma once

#include <windows.h>

#include <span>

namespace torvane {

template <class T>
struct MessageEntry {
    using CommandHandler = void (T::*)();
    using MessageHandler = LRESULT (T::*)(WPARAM, LPARAM);

    // A control's notification: WM_COMMAND with this code from this control.
    static constexpr MessageEntry Command(WORD code, WORD id, CommandHandler handler) {
        return {WM_COMMAND, code, id, handler, nullptr};
    }
    // Any message, whose parameters the handler takes as they come.
    static constexpr MessageEntry Message(UINT message, MessageHandler handler) {
        return {message, 0, 0, nullptr, handler};
    }

    UINT message;
    WORD code;
    WORD id;
    CommandHandler onCommand;
    MessageHandler onMessage;
};

// Calls the first entry that matches. False when none does; result is then untouched.
template <class T>
bool DispatchMessageMap(T& self, std::span<const MessageEntry<T>> map, UINT message, WPARAM wParam,
                        LPARAM lParam, LRESULT& result) {
    for (const MessageEntry<T>& entry : map) {
        if (entry.message != message) continue;
        if (entry.onCommand) {
            if (HIWORD(wParam) != entry.code || LOWORD(wParam) != entry.id) continue;
            (self.*entry.onCommand)();
            result = 0;
            return true;
        }
        result = (self.*entry.onMessage)(wParam, lParam);
        return true;
    }
    return false;
}

}  // namespace torvane
