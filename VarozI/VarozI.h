#pragma once
// The common helpers of Korvina.
#include "VarozI/Ajustes.h"
#include "VarozI/Campos.h"
#include "VarozI/Comum.h"
#include "VarozI/Digest.h"
#include "VarozI/Download.h"
#include "VarozI/Espera.h"
#include "VarozI/Limpeza.h"
#include "VarozI/Log.h"
#include "VarozI/Processos.h"
#include "VarozI/Tela.h"
#include "VarozI/Dialogo.h"
#include "VarozI/Web.h"
