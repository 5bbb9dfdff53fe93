#pragma once
// The HTTPS side of the stand-in: routes, request log and the serving loop.
#include "opcoes.h"

// Serves until SIGTERM or SIGINT. Answers the process exit code.
int Serve(const Opcoes& opcoes, const QString& senha);
