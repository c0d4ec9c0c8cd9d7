#pragma once
// The PDF layer's libraries write their files through the job's one output
// routine (OutputFile.h): a temporary file beside the destination that takes
// the destination's place only when complete.
#include "OutputFile.h"

using TPDFTempOutput = TOutputFile;
