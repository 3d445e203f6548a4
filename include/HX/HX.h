// The node bus: context, hypervisor, nodes, launcher, tasks.
#pragma once

#include "HX/Context.h"
#include "HX/Hypervisor.h"
#include "HX/Node.h"
#include "HX/Task.h"
