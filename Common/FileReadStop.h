#pragma once
// Readers of file contents stopped as the program ends.
//
// A list's row reader and the preview read files on threads of their own;
// the program's end would otherwise wait for each to finish its file (a
// row reader walks a mail of gigabytes to its end). Once stopped, every
// read through the file routines (TFileReadHandle, the mail source, the
// line reader) fails as an unreadable file does, so each reader ends at
// its next read and the program need not wait for it.
//
// Stopped while the program's data modules go, and with them the main
// window, whose end ends the readers' threads; allowed again afterwards (a
// program that starts its data anew, as the tests do, reads again).
void StopFileReads(bool Stop);
bool FileReadsStopped();
