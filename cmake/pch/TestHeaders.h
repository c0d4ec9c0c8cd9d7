// Precompiled for the test programs, on top of the headers of the layer
// they test: GoogleTest and what nearly every test includes.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
