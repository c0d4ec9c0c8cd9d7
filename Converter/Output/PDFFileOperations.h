#pragma once
// The PDF layer's side of the file operations that the PDF options apply to
// written files, and the layer's start-up registrations.

// Installs the PDF layer as the options' file operations
// (SetPDFFileOperations). Runs once at start-up, after RegisterModules().
void RegisterOutputModules();
