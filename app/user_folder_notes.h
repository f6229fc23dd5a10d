#pragma once
// What the user is told when the user folder may not be used
// (platform::CheckUserFolder): once in the log at start, with what is not kept,
// and in the message of a save in place that was refused for want of it.
#include <string>

#include "platform/paths.h"

// Why the user folder is not used: the folder at fault is one on its path,
// named, or the user folder itself.
inline constexpr const char* kFolderOfAnotherUser = "%s belongs to another user *%s 属于其他用户";
inline constexpr const char* kFolderOthersMayWrite = "other users may write to %s *其他用户可以写入 %s";
inline constexpr const char* kFolderRefusedLink =
    "%s is another user's link in a shared folder *%s 是共享文件夹中其他用户的链接";
inline constexpr const char* kFolderCannotBeMade = "%s cannot be made *无法创建 %s";
inline constexpr const char* kUserFolderOfAnotherUser = "it belongs to another user *它属于其他用户";
inline constexpr const char* kUserFolderOthersMayWrite = "other users may write to it *其他用户可以写入该文件夹";
inline constexpr const char* kUserFolderRefusedLink =
    "it is another user's link in a shared folder *它是共享文件夹中其他用户的链接";
inline constexpr const char* kUserFolderCannotBeMade = "it cannot be made *无法创建该文件夹";

// The start-up's line: the user folder, why it is not used, and what is
// therefore not kept (two lines of the log pane).
inline constexpr const char* kUserFolderNotUsed =
    "The user folder %s is not used: %s.\n"
    "Not kept: the settings, and the copies of old content made before an in-place save. "
    "*用户文件夹 %s 未被使用：%s。\n不会保留：程序设置，以及就地保存前所做的原内容副本。";

// The start's line that follows it when the user folder holds copies of old
// content that earlier saves kept: how many (counted by their names alone),
// and that they are not read (nor judged, nor named) while it is not used.
inline constexpr const char* kUserFolderHoldsCopies =
    "Copies of old content that earlier saves kept in it: %s. They are not read while it is not used."
    "*其中有以前的保存所留下的原内容副本 %s 个：在它不被使用期间，不会读取这些副本。";

// What follows a save failure's message when a save in place did not begin
// because the user folder, where the old content is kept first, is not used:
// the folder, why, and what works instead.
inline constexpr const char* kOldContentNotKeptNoUserFolder =
    "The file was not changed: its old content could not be kept, as the user folder %s is not used: %s.\n"
    "Save it under a new name instead: a new file needs no copy. "
    "*文件没有改动：原来的内容未能保存，因为用户文件夹 %s 未被使用：%s。\n请用新的文件名另存：新文件不需要保留原内容的副本。";

// Why the user folder is not used, in the program's language; empty when it
// may be used.
std::string UserFolderFaultText(const platform::UserFolderState& state);

// Logs kUserFolderNotUsed when the user folder may not be used, and
// kUserFolderHoldsCopies when copies lie in it; nothing when it may be used, or
// when it is missing and can be made (nothing is made here).
void LogUnusableUserFolder();

// The text that follows a save failure's message when a save in place did not
// begin because the old content could not be kept: why, when the user folder
// may not be used; kOldContentNotKept when it may (a full disk, a read error).
std::string OldContentNotKeptText();
