#pragma once

#include "TestSupport.h"

using testsupport::TempDir;
