#pragma once
// Process-wide flags shared between the user-interface thread and the worker
// threads. One side writes whole values, the other polls; atomics make that
// free of data races without locks.

#include <atomic>

extern std::atomic<int> g_nLanguage;       // 0 English, 1 Polish, 2 French, 3 Italian
extern std::atomic<int> g_nBTSocketState;  // result of starting the socket layer, 0 = started
extern std::atomic<int> g_nLogins;         // 1: login at start is on
extern std::atomic<int> g_nUserType;       // 1: administrator logged in
extern std::atomic<int> g_nAppExit;        // 1: the program is closing; never reset
extern std::atomic<int> g_nShowOnline;     // 1: a live signal is shown
extern std::atomic<int> g_nCOMBusy;        // 1: a port transfer is in progress
extern std::atomic<int> g_nOpenComPort;
extern std::atomic<int> g_nGetExamAuto;
extern std::atomic<int> g_nGetExamState;
extern std::atomic<int> g_nCurrRecExamId;  // number of the next received examination file
extern std::atomic<int> g_nSaveEcg;
extern std::atomic<int> g_nBreakSave;
extern std::atomic<int> g_nChangeFilters;
extern std::atomic<int> g_bShowInop;
extern std::atomic<int> g_mailSent;

// The administrator password: at most 49 bytes and a terminator. Only the
// user-interface thread touches it.
constexpr int kAdminPasswdSize = 50;
extern char g_szAdminPasswd[kAdminPasswdSize];
