/*
 * Turns the command-line arguments into Opcoes and then reads the service password. LeOpcoes walks
 * the arguments once, routing each valued option to its field through Destino and parsing --port
 * itself. It then checks the required set unless a logo is being generated, and returns errors as
 * text for main to print. LeSenha runs only after that check passes; it takes the first line of
 * the password file, or the [servico] senha key of the INI through ValorIni.
 */
#include "opcoes.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Options that take a value, and where it goes.
QString* Destino(Opcoes& o, const QString& nome) {
  // Maps each valued option name to its field, or to nullptr for any other name; an option given
  // twice keeps its last value.
  if (nome == QLatin1String("--cert")) return &o.certificado;
  if (nome == QLatin1String("--key")) return &o.chave;
  if (nome == QLatin1String("--dados")) return &o.dados;
  if (nome == QLatin1String("--senha-arquivo")) return &o.senhaArquivo;
  if (nome == QLatin1String("--ini")) return &o.ini;
  if (nome == QLatin1String("--versao")) return &o.versao;
  if (nome == QLatin1String("--log")) return &o.log;
  if (nome == QLatin1String("--sftp-raiz")) return &o.sftpRaiz;
  if (nome == QLatin1String("--gera-logo")) return &o.geraLogo;
  if (nome == QLatin1String("--texto")) return &o.textoLogo;
  return nullptr;
}

// An error result: no options, with texto as the reason.
OpcoesLidas Erro(const QString& texto) { return {std::nullopt, texto}; }

// The value of key in section of an INI text; sections and keys ignore case,
// the value loses surrounding blanks.
std::optional<QString> ValorIni(const QString& texto, const QString& secao, const QString& chave) {
  // atual is the current section, empty before the first header, so keys above any header match
  // only an empty secao.
  QString atual;
  // Splitting on '\n' alone is enough, because trimmed() also strips a '\r' at the end of each
  // line.
  for (const QString& bruta : texto.split(QLatin1Char('\n'))) {
    const QString linha = bruta.trimmed();
    if (linha.isEmpty() || linha.startsWith(QLatin1Char(';')) || linha.startsWith(QLatin1Char('#'))) continue;
    if (linha.startsWith(QLatin1Char('[')) && linha.endsWith(QLatin1Char(']'))) {
      atual = linha.mid(1, linha.size() - 2).trimmed();
      continue;
    }
    const qsizetype igual = linha.indexOf(QLatin1Char('='));
    // Lines without '=', or starting with it, are skipped. The value is everything after the first
    // '=', so "senha = a=b" gives "a=b", and the first match wins.
    if (igual <= 0) continue;
    if (atual.compare(secao, Qt::CaseInsensitive) == 0 &&
        linha.left(igual).trimmed().compare(chave, Qt::CaseInsensitive) == 0) {
      return linha.mid(igual + 1).trimmed();
    }
  }
  return std::nullopt;
}

}  // namespace

OpcoesLidas LeOpcoes(const QStringList& args) {
  Opcoes o;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& nome = args[i];
    // Help returns at once: later arguments are not read and the required options are not checked.
    if (nome == QLatin1String("--help") || nome == QLatin1String("-h")) {
      o.ajuda = true;
      return {o, {}};
    }
    if (nome == QLatin1String("--principal-falha")) {
      o.principalFalha = true;
      continue;
    }
    // --port is the one option whose value is a number, so it bypasses Destino.
    const bool ehPorta = nome == QLatin1String("--port");
    QString* destino = ehPorta ? nullptr : Destino(o, nome);
    if (!ehPorta && !destino) return Erro(QStringLiteral("opção desconhecida: %1").arg(nome));
    // Whatever follows is taken as the value, even another option: "--cert --key" sets the
    // certificate path to "--key".
    if (i + 1 >= args.size()) return Erro(QStringLiteral("falta o valor de %1").arg(nome));
    const QString valor = args[++i];
    if (ehPorta) {
      bool ok = false;
      o.porta = valor.toInt(&ok);
      // 0 is accepted and means a free port; a negative value is what marks the port as not given
      // below.
      if (!ok || o.porta < 0 || o.porta > 65535) return Erro(QStringLiteral("porta inválida: %1").arg(valor));
    } else {
      *destino = valor;
    }
  }

  // Generating a logo needs none of the serving options, so the required checks are skipped.
  if (!o.geraLogo.isEmpty()) return {o, {}};

  QStringList faltando;
  if (o.porta < 0) faltando << QStringLiteral("--port");
  if (o.certificado.isEmpty()) faltando << QStringLiteral("--cert");
  if (o.chave.isEmpty()) faltando << QStringLiteral("--key");
  if (o.dados.isEmpty()) faltando << QStringLiteral("--dados");
  if (o.versao.isEmpty()) faltando << QStringLiteral("--versao");
  // Either password source is enough; when both are given, LeSenha uses --senha-arquivo.
  if (o.senhaArquivo.isEmpty() && o.ini.isEmpty()) faltando << QStringLiteral("--senha-arquivo ou --ini");
  if (!faltando.isEmpty()) return Erro(QStringLiteral("faltam opções: ") + faltando.join(QStringLiteral(", ")));
  // Digits only, as the version is announced: "105" passes and "1.05" fails.
  static const QRegularExpression digitos(QStringLiteral("^[0-9]+$"));
  if (!digitos.match(o.versao).hasMatch()) return Erro(QStringLiteral("--versao aceita só dígitos (105 para 1.05)"));
  return {o, {}};
}

std::optional<QString> LeSenha(const Opcoes& opcoes, QString* erro) {
  // The password file wins over the INI when both are set.
  const QString arquivo = opcoes.senhaArquivo.isEmpty() ? opcoes.ini : opcoes.senhaArquivo;
  QFile f(arquivo);
  if (!f.open(QIODevice::ReadOnly)) {
    *erro = QStringLiteral("não consegui ler %1").arg(arquivo);
    return std::nullopt;
  }
  const QString texto = QString::fromUtf8(f.readAll());
  std::optional<QString> senha;
  if (!opcoes.senhaArquivo.isEmpty()) {
    // Only the first line counts, trimmed; an empty file gives an empty password and the error
    // below.
    senha = texto.section(QLatin1Char('\n'), 0, 0).trimmed();
  } else {
    senha = ValorIni(texto, QStringLiteral("servico"), QStringLiteral("senha"));
  }
  // An INI without the key, or with an empty value, fails the same way.
  if (!senha || senha->isEmpty()) {
    *erro = QStringLiteral("nenhuma senha em %1").arg(arquivo);
    return std::nullopt;
  }
  return senha;
}

// Fixed help text; main prints it as UTF-8 for --help.
QString TextoAjuda() {
  return QStringLiteral(
      "kvn_servico_local: a local stand-in of the maker's web service for Korvina.\n"
      "\n"
      "Serves over HTTPS on 127.0.0.1 only:\n"
      "  GET /db/kvn.php?senha=..&com_idm=..&operacao=N[&kvn_id=..|&arq_md5=..|&par_id=..]\n"
      "  GET /db2/kvn.php?...             the same service under a second base path\n"
      "  GET /db/par/<par_id>.png          partner logo (also /db2/par/)\n"
      "  GET /downloads/KorvinaSetup.exe   the setup program\n"
      "  GET /parceiros/                   the partner page\n"
      "Operations: 0 greeting, 1 list, 2 details, 3 registration of an upload,\n"
      "8 logo digest. A wrong password or identifier gets \"ERRO|<reason>\".\n"
      "\n"
      "Usage:\n"
      "  kvn_servico_local --port N --cert server.pem --key server.key --dados DIR\n"
      "                    --versao DIGITS (--senha-arquivo FILE | --ini korvina.ini)\n"
      "                    [--log FILE] [--sftp-raiz DIR] [--principal-falha]\n"
      "  kvn_servico_local --gera-logo FILE.png [--texto TEXT]\n"
      "  kvn_servico_local --help\n"
      "\n"
      "Options:\n"
      "  --port N            port on 127.0.0.1; 0 picks a free one. Once listening,\n"
      "                      a line \"escutando https://127.0.0.1:<port>/\" goes to stdout.\n"
      "  --cert, --key       PEM certificate (chain allowed) and private key.\n"
      "  --dados DIR         data folder, below.\n"
      "  --versao DIGITS     current program version announced by operation 0 (105).\n"
      "  --senha-arquivo F   file whose first line is the service password.\n"
      "  --ini F             a korvina.ini; the password is its [servico] senha.\n"
      "  --log F             appends one line per request: its path and query as sent,\n"
      "                      with the password's value replaced by [certa] or [errada].\n"
      "  --sftp-raiz DIR     the file server's chroot (holds kvn/). Operation 3 then\n"
      "                      insists that kvn/<kvn_id>-<arq_md5>.kv_ arrived with that\n"
      "                      digest and copies it to DIR_dados/arquivos/<kvn_id>.kv_.\n"
      "  --principal-falha   /db/kvn.php answers 503, so clients move to /db2/.\n"
      "  --gera-logo F       writes a 166x40 PNG logo to F and ends (--texto: its text).\n"
      "\n"
      "Data folder:\n"
      "  estrategias.txt     one strategy a line, UTF-8, '#' starts a comment line:\n"
      "                        number|name|version|kind|administered|partner[|md5]\n"
      "                      number above 700000000; version digits (105 = 1.05);\n"
      "                      kind 1 is downloaded; administered 0 or 1; partner\n"
      "                      number (logos from 10 up); md5: the digest registered by\n"
      "                      operation 3, announced as it is. Without it, operation 2\n"
      "                      announces the MD5 of arquivos/<number>.kv_ in upper case.\n"
      "                      Operation 3 bumps the version and sets md5 in this file.\n"
      "  arquivos/<number>.kv_         current file of each strategy\n"
      "  par/<partner>.png             partner logos\n"
      "  downloads/KorvinaSetup.exe    the setup program\n"
      "The strategy files themselves are served by an SFTP server as\n"
      "/kvn/<number>-<md5>.kv_ (not by this program).\n"
      "The file is read again at every request, so it may be edited while serving.\n"
      "Stops on SIGTERM or SIGINT.\n");
}
