#pragma once

#include <windows.h>

// The system calls of the Windows serial device whose answers Wine does not give as Windows
// does (Wine lets a second program open a held port, accepts a line state that Windows refuses,
// and fails a timed-out write where Windows completes it with fewer bytes), and those whose
// refusal a driver gives and Wine never does (queue sizes, time-outs). Tests replace an entry
// to script the system's answer and put it back after.
namespace serialwin32 {

struct SystemCalls {
    decltype(&CreateFileA) createFile = &CreateFileA;
    decltype(&GetCommState) getCommState = &GetCommState;
    decltype(&SetCommState) setCommState = &SetCommState;
    decltype(&SetupComm) setupComm = &SetupComm;
    decltype(&SetCommTimeouts) setCommTimeouts = &SetCommTimeouts;
    // The writes' only; the reads wait through GetOverlappedResult directly.
    decltype(&GetOverlappedResult) getOverlappedResult = &GetOverlappedResult;
};

SystemCalls& systemCalls();

// The software flow-control characters and limits every open sets. Flow control stays off; the
// values still count, since Windows refuses a line state whose two characters are equal.
inline constexpr char XonCharacter = 0x11;
inline constexpr char XoffCharacter = 0x13;
// Free and used bytes of the input queue at which flow control would act; within the smallest
// input queue a driver starts with (4096 bytes).
inline constexpr WORD XonLimit = 2048;
inline constexpr WORD XoffLimit = 512;

}  // namespace serialwin32
