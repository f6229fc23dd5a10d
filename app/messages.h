#pragma once
// Every message of the program goes through these services: the bilingual pick,
// the run window with its progress bar, message boxes, the coloured log lines,
// the operation titles and the one-line result of an operation.
//
// Texts are UTF-8. A bilingual text holds the English half, '*' and the Chinese
// half; languageFlag picks one side.
#include <cstdint>
#include <string>
#include <vector>
#include "modules/common/module_services.h"

std::string TranslateByTable(const std::string& text);
std::string CutAtParenthesis(const std::string& text);

// A bilingual text in the program's language with each "%s" replaced by the
// next of `names`. The language is picked before the names go in: a name (a
// file's path) may hold the '*' that parts the two.
std::string PickLanguageText(const std::string& text, const std::vector<std::string>& names);
// Logs a line already in the program's language as it is.
void LogPickedLine(const std::string& text);

void ClearLog();
void BeginOperationDisplay(int32_t code);
void ReportOperationResult(int32_t failed);
void ShowMainTab(int32_t n);

// The title of an operation code 20..34 in the current language; empty otherwise.
std::string OperationTitle(int32_t code);
