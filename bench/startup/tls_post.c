/* The floor for a hook that reaches the engine: one TCP connection, one
 * TLS 1.3 handshake verified against a CA file, one POST of a body with
 * the given header lines, the status line read back. Linked against the
 * same OpenSSL as veze, nothing else.
 *
 * Usage: tls_post HOST:PORT SERVER_NAME CA_FILE HEADERS_FILE BODY_FILE PATH
 * Exits 0 on a 2xx answer. */
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static char* read_file(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  rewind(f);
  char* data = malloc((size_t)*size + 1);
  if (data && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
    free(data);
    data = NULL;
  }
  fclose(f);
  if (data) data[*size] = '\0';
  return data;
}

static int connect_to(const char* address) {
  char host[256];
  const char* colon = strrchr(address, ':');
  if (!colon || (size_t)(colon - address) >= sizeof host) return -1;
  memcpy(host, address, (size_t)(colon - address));
  host[colon - address] = '\0';
  struct addrinfo hints = {.ai_socktype = SOCK_STREAM}, *found;
  if (getaddrinfo(host, colon + 1, &hints, &found) != 0) return -1;
  int fd = socket(found->ai_family, found->ai_socktype, 0);
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: tls_post HOST:PORT SERVER_NAME CA_FILE HEADERS_FILE BODY_FILE PATH\n");
    return 2;
  }
  long headers_size, body_size;
  char* headers = read_file(argv[4], &headers_size);
  char* body = read_file(argv[5], &body_size);
  if (!headers || !body) {
    fprintf(stderr, "tls_post: cannot read the headers or the body\n");
    return 1;
  }
  while (headers_size > 0 && (headers[headers_size - 1] == '\n' || headers[headers_size - 1] == '\r'))
    headers[--headers_size] = '\0';

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  if (SSL_CTX_load_verify_locations(ctx, argv[3], NULL) != 1) {
    fprintf(stderr, "tls_post: cannot load %s\n", argv[3]);
    return 1;
  }
  int fd = connect_to(argv[1]);
  if (fd < 0) {
    fprintf(stderr, "tls_post: cannot connect to %s\n", argv[1]);
    return 1;
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, argv[2]);
  SSL_set1_host(ssl, argv[2]);
  if (SSL_connect(ssl) != 1) {
    ERR_print_errors_fp(stderr);
    return 1;
  }

  size_t request_size = (size_t)headers_size + (size_t)body_size + strlen(argv[6]) + strlen(argv[2]) + 256;
  char* request = malloc(request_size);
  int head = snprintf(request, request_size,
                      "POST %s HTTP/1.1\r\nHost: %s\r\nContent-Length: %ld\r\nConnection: close\r\n", argv[6],
                      argv[2], body_size);
  /* The headers file has one "Name: value" per line, LF-terminated. */
  for (char* line = strtok(headers, "\n"); line; line = strtok(NULL, "\n")) {
    size_t length = strcspn(line, "\r");
    head += snprintf(request + head, request_size - (size_t)head, "%.*s\r\n", (int)length, line);
  }
  head += snprintf(request + head, request_size - (size_t)head, "\r\n");
  memcpy(request + head, body, (size_t)body_size);
  if (SSL_write(ssl, request, head + (int)body_size) <= 0) {
    ERR_print_errors_fp(stderr);
    return 1;
  }

  char answer[4096];
  int got = SSL_read(ssl, answer, sizeof answer - 1);
  if (got <= 0) {
    fprintf(stderr, "tls_post: no answer\n");
    return 1;
  }
  answer[got] = '\0';
  SSL_shutdown(ssl);
  close(fd);
  int status = 0;
  sscanf(answer, "HTTP/1.%*d %d", &status);
  if (status < 200 || status > 299) {
    fprintf(stderr, "tls_post: HTTP status %d\n", status);
    return 1;
  }
  return 0;
}
