#include "core/globals.h"

std::atomic<int> g_nLanguage{0};
std::atomic<int> g_nBTSocketState{0};
std::atomic<int> g_nLogins{0};
std::atomic<int> g_nUserType{0};
std::atomic<int> g_nAppExit{0};
std::atomic<int> g_nShowOnline{0};
std::atomic<int> g_nCOMBusy{0};
std::atomic<int> g_nOpenComPort{0};
std::atomic<int> g_nGetExamAuto{0};
std::atomic<int> g_nGetExamState{0};
std::atomic<int> g_nCurrRecExamId{1};
std::atomic<int> g_nSaveEcg{0};
std::atomic<int> g_nBreakSave{0};
std::atomic<int> g_nChangeFilters{0};
std::atomic<int> g_bShowInop{0};
std::atomic<int> g_mailSent{0};

char g_szAdminPasswd[kAdminPasswdSize] = {};
