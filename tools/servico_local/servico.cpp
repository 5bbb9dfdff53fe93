/*
 * Answers each kvn.php request from files under the data folder. Responde checks the password, the
 * operation number and the installation identifier, then hands the request to one handler per
 * operation. Every reply is a UTF-8 string of '|'-separated fields, and refusals start with
 * "ERRO|". The catalogue estrategias.txt is read again on every request, and each handler that
 * reads or rewrites it holds mutex_ for the whole read-modify-write, so a publication cannot
 * interleave with a listing. Registro is the only writer: it may replace a strategy file under
 * arquivos/ and then bumps that strategy's version in the catalogue.
 */
#include "servico.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

#include "catalogo.h"

namespace {

const qint64 kMenorNumero = 700000000;  // strategy numbers are above this

// Every refusal has this shape: Recusa("senha inválida") gives "ERRO|senha inválida" in UTF-8.
std::string Recusa(const QString& porque) { return (QStringLiteral("ERRO|") + porque).toStdString(); }

std::string Utf8(const QString& s) { return s.toStdString(); }

// Null when the name is absent; when the query repeats a name, multimap::find yields one of its
// values.
const std::string* Parametro(const Parametros& p, const char* nome) {
  const auto it = p.find(nome);
  return it == p.end() ? nullptr : &it->second;
}

// The pattern is compiled on every call and only has to match somewhere in the text, so callers
// anchor it with ^ and $.
bool Casa(const char* padrao, const std::string& texto) {
  return QRegularExpression(QString::fromLatin1(padrao)).match(QString::fromStdString(texto)).hasMatch();
}

// At most 18 digits, so the value always fits in qint64. A sign, a space or an empty text is
// refused, while "0" and leading zeros pass ("007" gives 7).
bool NumeroPositivo(const std::string& texto, qint64* valor) {
  if (!Casa("^[0-9]{1,18}$", texto)) return false;
  *valor = QString::fromStdString(texto).toLongLong();
  return true;
}

}  // namespace

Servico::Servico(ConfigServico config) : config_(std::move(config)) {}

QString Servico::ArquivoCatalogo() const { return config_.dados + QStringLiteral("/estrategias.txt"); }

bool Servico::SenhaCerta(const Parametros& parametros) const {
  const std::string* senha = Parametro(parametros, "senha");
  // A missing senha parameter fails, and the comparison is exact and case-sensitive.
  return senha && QString::fromStdString(*senha) == config_.senha;
}

std::string Servico::Responde(const Parametros& parametros) {
  // The password is checked before anything else, so a wrong one gets the same refusal whatever
  // the operation.
  if (!SenhaCerta(parametros)) return Recusa(QStringLiteral("senha inválida"));
  const std::string* operacao = Parametro(parametros, "operacao");
  const std::string* idm = Parametro(parametros, "com_idm");
  const std::string vazio;
  auto valor = [&](const char* nome) {
    const std::string* v = Parametro(parametros, nome);
    return v ? *v : vazio;
  };
  // Only decimal digits pass, and leading zeros are allowed, so "08" selects operation 8.
  if (!operacao || !Casa("^[0-9]+$", *operacao)) return Recusa(QStringLiteral("operação inválida"));
  const int op = QString::fromStdString(*operacao).toInt();
  // Operation 8 comes from no particular installation: its identifier is fixed.
  const bool idmCerto = idm && (op == 8 ? *idm == std::string(32, '1') : Casa("^[0-9A-F]{32}$", *idm));
  // The identifier is only checked for its shape, never compared with a known installation;
  // lowercase hexadecimal is refused for every operation but 8.
  if (!idmCerto) return Recusa(QStringLiteral("identificador inválido"));
  switch (op) {
    case 0: return Saudacao();
    case 1: return Lista();
    case 2: return Detalhes(valor("kvn_id"));
    case 3: return Registro(valor("kvn_id"), valor("arq_md5"));
    // Operation 8 takes par_id instead of kvn_id and does not read the catalogue.
    case 8: return DigestLogo(valor("par_id"));
    default: return Recusa(QStringLiteral("operação inválida"));
  }
}

std::string Servico::Saudacao() const { return Utf8(QStringLiteral("OK|Korvina serviço local|") + config_.versao); }

std::string Servico::Lista() {
  std::lock_guard<std::mutex> trava(mutex_);
  QString erro;
  const auto catalogo = Catalogo::Le(ArquivoCatalogo(), &erro);
  if (!catalogo) return Recusa(erro);
  QStringList numeros;
  // Numbers come out in catalogue order with no "OK|" prefix, e.g. "12|15"; an empty catalogue
  // gives an empty body.
  for (const Estrategia& e : catalogo->Estrategias()) numeros << QString::number(e.numero);
  return Utf8(numeros.join(QLatin1Char('|')));
}

std::string Servico::Detalhes(const std::string& kvnId) {
  std::lock_guard<std::mutex> trava(mutex_);
  qint64 numero = 0;
  if (!NumeroPositivo(kvnId, &numero)) return Recusa(QStringLiteral("kvn_id inválido"));
  QString erro;
  const auto catalogo = Catalogo::Le(ArquivoCatalogo(), &erro);
  if (!catalogo) return Recusa(erro);
  const Estrategia* e = catalogo->Busca(numero);
  if (!e) return Recusa(QStringLiteral("estratégia desconhecida"));
  const QString arquivo = config_.dados + QStringLiteral("/arquivos/%1.kv_").arg(e->numero);
  // A digest stored by Registro wins; otherwise the file on disk is hashed on each request and
  // uppercased.
  const QString md5 = e->md5Registrado.isEmpty() ? Md5DeArquivo(arquivo).toUpper() : e->md5Registrado;
  const QFileInfo info(arquivo);
  // ISO date (yyyy-MM-dd) of the file's last change; empty when the file is missing, just as the
  // size below is then 0.
  const QString data = info.exists() ? info.lastModified().date().toString(Qt::ISODate) : QString();
  // Thirteen fields in a fixed order. Fields 9 and 11 to 13 are constants or built from the
  // partner number, not read from the catalogue.
  const QStringList campos{
      QString::number(e->numero),                                  // 1 number
      e->nome,                                                     // 2 name
      QString::number(e->versao),                                  // 3 version
      md5,                                                         // 4 digest of the current file
      data,                                                        // 5 date of the current file
      e->administrada ? QStringLiteral("1") : QStringLiteral("0"),  // 6 administered
      QString::number(info.exists() ? info.size() : 0),            // 7 size of the current file
      QString::number(e->tipo),                                    // 8 kind
      QStringLiteral("Parceiro %1").arg(e->parceiro),              // 9 partner's name
      QString::number(e->parceiro),                                // 10 partner
      QStringLiteral("kv_"),                                       // 11 file type
      QStringLiteral("0"),                                         // 12 envioh
      QStringLiteral("ativa"),                                     // 13 state
  };
  return Utf8(campos.join(QLatin1Char('|')));
}

std::string Servico::Registro(const std::string& kvnId, const std::string& arqMd5) {
  std::lock_guard<std::mutex> trava(mutex_);
  qint64 numero = 0;
  if (!NumeroPositivo(kvnId, &numero)) return Recusa(QStringLiteral("kvn_id inválido"));
  // Hex in either case is accepted, and the digest is kept as sent, both in the upload's file name
  // and in the catalogue.
  if (!Casa("^[0-9a-fA-F]{32}$", arqMd5)) return Recusa(QStringLiteral("arq_md5 inválido"));
  QString erro;
  auto catalogo = Catalogo::Le(ArquivoCatalogo(), &erro);
  if (!catalogo) return Recusa(erro);
  const Estrategia* atual = catalogo->Busca(numero);
  if (!atual) return Recusa(QStringLiteral("estratégia desconhecida"));
  // The lookup comes first, so an unknown number gets its own refusal before permission is
  // checked.
  if (!atual->administrada) return Recusa(QStringLiteral("sem permissão para publicar esta estratégia"));
  const QString digest = QString::fromStdString(arqMd5);

  // Without a file server root, nothing is copied and only the catalogue entry changes.
  if (!config_.sftpRaiz.isEmpty()) {
    // The upload must have arrived whole on the file server.
    const QString recebido = config_.sftpRaiz + QStringLiteral("/kvn/%1-%2.kv_").arg(numero).arg(digest);
    const QString md5 = Md5DeArquivo(recebido);
    if (md5.isEmpty()) return Recusa(QStringLiteral("arquivo não recebido"));
    // The hash of the received bytes is compared ignoring case, because the client's digest may be
    // in either case.
    if (md5.compare(digest, Qt::CaseInsensitive) != 0) return Recusa(QStringLiteral("arquivo diferente do digest"));
    const QString destino = config_.dados + QStringLiteral("/arquivos/%1.kv_").arg(numero);
    QDir().mkpath(QFileInfo(destino).absolutePath());
    // QFile::copy does not overwrite, so the old file is removed first; a failed copy returns
    // before the catalogue is touched.
    QFile::remove(destino);
    if (!QFile::copy(recebido, destino)) return Recusa(QStringLiteral("não consegui guardar o arquivo"));
  }

  Estrategia nova = *atual;
  // The version rises by one per publication: an entry at version 4 answers "OK|5".
  nova.versao += 1;
  nova.md5Registrado = digest;
  catalogo->Atualiza(nova);
  // The new version is reported only after Grava succeeds.
  if (!catalogo->Grava(&erro)) return Recusa(erro);
  return Utf8(QStringLiteral("OK|%1").arg(nova.versao));
}

std::string Servico::DigestLogo(const std::string& parId) const {
  const QString arquivo = ArquivoLogo(parId);
  if (arquivo.isEmpty()) return Recusa(QStringLiteral("logo inexistente"));
  const QString md5 = Md5DeArquivo(arquivo);
  if (md5.isEmpty()) return Recusa(QStringLiteral("logo ilegível"));
  return Utf8(QStringLiteral("OK|") + md5);
}

QString Servico::ArquivoLogo(const std::string& parId) const {
  qint64 numero = 0;
  // A malformed par_id and a missing file both give an empty path.
  if (!NumeroPositivo(parId, &numero)) return {};
  // The number is reformatted, so par_id "007" maps to par/7.png.
  const QString arquivo = config_.dados + QStringLiteral("/par/%1.png").arg(numero);
  return QFileInfo(arquivo).isFile() ? arquivo : QString();
}

QString Servico::ArquivoSetup() const {
  const QString arquivo = config_.dados + QStringLiteral("/downloads/KorvinaSetup.exe");
  return QFileInfo(arquivo).isFile() ? arquivo : QString();
}

std::string Servico::PaginaParceiros() {
  QStringList itens;
  {
    std::lock_guard<std::mutex> trava(mutex_);
    QString erro;
    // An unreadable catalogue gives the page with an empty list, not an error.
    if (const auto catalogo = Catalogo::Le(ArquivoCatalogo(), &erro)) {
      QList<qint64> vistos;
      for (const Estrategia& e : catalogo->Estrategias()) {
        // Each partner appears once, in the order of its first strategy.
        if (vistos.contains(e.parceiro)) continue;
        vistos << e.parceiro;
        // The image tag is added only when the partner has a PNG, and it points at the /db/par/
        // route that serves it.
        const QString logo = ArquivoLogo(std::to_string(e.parceiro)).isEmpty()
                                 ? QString()
                                 : QStringLiteral("<img src=\"/db/par/%1.png\" alt=\"\"> ").arg(e.parceiro);
        itens << QStringLiteral("<li>") + logo + QStringLiteral("Parceiro ") + QString::number(e.parceiro) + QStringLiteral("</li>");
      }
    }
  }
  const QString pagina = QStringLiteral(
                             "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                             "<title>Parceiros Korvina</title></head>\n<body>\n<h1>Parceiros Korvina</h1>\n"
                             "<p>Conheça as estratégias automáticas oferecidas pelos nossos parceiros.</p>\n"
                             "<ul>\n%1\n</ul>\n</body></html>\n")
                             .arg(itens.join(QLatin1Char('\n')));
  return Utf8(pagina);
}
