#pragma once
// Every message of the program goes through these services: the bilingual pick,
// the run window with its progress bar, message boxes, the coloured log lines,
// the operation titles and the one-line result of an operation.
//
// Texts are UTF-8. A bilingual text holds the English half, '*' and the Chinese
// half; languageFlag picks one side.
#include <cstdint>
#include <string>

// Log colours as 24-bit BGR values.
constexpr uint32_t kColorBlack = 0x000000;
constexpr uint32_t kColorGreen = 0x008000;
constexpr uint32_t kColorRed = 0x0000FF;

std::string PickLanguageText(const std::string& text);
std::string TranslateByTable(const std::string& text);
std::string CutAtParenthesis(const std::string& text);

// 0 opens the run window (bar maximum codeLastAddress); any other value moves the
// bar and closes the window when negative or not below codeLastAddress.
void ShowRunProgress(int32_t value);

void ShowTextMessage(const std::string& text);
void LogLine(const std::string& text);
void LogColoredLine(uint32_t colour, const std::string& text);
void ClearLog();
void BeginOperationDisplay(int32_t code);
void ReportOperationResult(int32_t failed);
void ShowMainTab(int32_t n);
bool ConfirmYesCancel(const std::string& text);

// The title of an operation code 20..34 in the current language; empty otherwise.
std::string OperationTitle(int32_t code);
