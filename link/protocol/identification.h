#pragma once
// Connecting to the programmer at start-up: opens it on USB, identifies model and
// firmware from its identification text, reads its information block and puts
// every output into a safe state.
#include <cstdint>

// Called once, by the main window's constructor. False without a usable driver,
// without a programmer, or when the programmer's answer is not understood.
bool ConnectProgrammer();
