#pragma once
// The PDF layer's side of the file operations that the PDF options apply to
// written files, and the layer's start-up registrations.

// Installs the PDF layer as the options' file operations
// (SetPDFFileOperations), registers the metafile image plug-in and the
// picture parameter reader of the image options and the combine step of
// PDF jobs. Runs once at start-up, after RegisterModules().
void RegisterOutputModules();
