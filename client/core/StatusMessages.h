/*
 * Pairs each message code with its text, tray state and panel settings;
 * StatusMonitor::ShowStatusMessage looks a row up by code and sets the tray from it.
 */
#pragma once

#include <array>

namespace quenwick {

// The main window's fixed messages, by message code.
struct StatusMessage {
    const char* text;
    int trayState; // -1: the tray is left alone
    int panelHeight;
    bool accountLink;
};

// Row order must match the MessageCode values, which index this table: code 3 picks "Wrong API
// key." with tray state 5, TrayKey.
inline constexpr std::array<StatusMessage, 9> statusMessages{{
    {"Software is inactive.", 4, 100, false},
    {"No user name or api key.", 5, 100, false},
    {"Wrong username.", 5, 100, false},
    {"Wrong API key.", 5, 100, false},
    {"No monitoring targets found.", 4, 100, false},
    {"Error occurred.", 4, 100, false},
    {"No connection.", 4, 100, false},
    {"No targets matching your criteria.", -1, 100, false},
    {"You must enter a valid Zarnell username and key before monitoring the status of your targets.", 4, 150,
     true},
}};

enum MessageCode : unsigned {
    MsgInactive = 0,
    MsgNoCredential = 1,
    MsgWrongUsername = 2,
    MsgWrongKey = 3,
    MsgNoTargets = 4,
    MsgServiceError = 5,
    MsgNoConnection = 6,
    // Raised by FillTree after SummarizeStatus, so the row's -1 keeps the tray as the summary left
    // it.
    MsgNoMatch = 7,
    MsgNoAccount = 8,
};

// Tray state codes.
enum TrayState : int {
    TrayLoading = 0,
    TrayOK = 1,
    TrayDown = 2,
    TrayWarning = 3,
    TrayDisabled = 4,
    TrayKey = 5,
    TrayDownWarning = 6,
};

} // namespace quenwick
