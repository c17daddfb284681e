// The one include for Python.h in the binding layer.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
