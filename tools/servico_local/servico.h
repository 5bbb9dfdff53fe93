#pragma once
// The replies of kvn.php, one per operation, worked out from the data
// folder. Safe to call from several server threads at once.
#include <QString>

#include <map>
#include <mutex>
#include <string>

struct ConfigServico {
  QString dados;     // data folder, without trailing '/'
  QString senha;     // the service password
  QString versao;    // current program version, digits
  QString sftpRaiz;  // chroot of the file server, empty when not told
};

// The query of one request, decoded.
using Parametros = std::multimap<std::string, std::string>;

class Servico {
 public:
  explicit Servico(ConfigServico config);

  // The body of the reply to kvn.php with these parameters (UTF-8).
  std::string Responde(const Parametros& parametros);

  bool SenhaCerta(const Parametros& parametros) const;

  // Local files behind the other addresses; empty when there is none.
  QString ArquivoLogo(const std::string& parId) const;
  QString ArquivoSetup() const;
  // The partner page.
  std::string PaginaParceiros();

 private:
  std::string Saudacao() const;
  std::string Lista();
  std::string Detalhes(const std::string& kvnId);
  std::string Registro(const std::string& kvnId, const std::string& arqMd5);
  std::string DigestLogo(const std::string& parId) const;
  QString ArquivoCatalogo() const;

  const ConfigServico config_;
  std::mutex mutex_;  // one reader or writer of estrategias.txt at a time
};
