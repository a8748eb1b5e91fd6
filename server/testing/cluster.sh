#!/usr/bin/env bash
# Two service instances on one PostgreSQL database behind nginx round-robin:
# the several-instance set-up, for tests, the sync soak and benchmarks.
#   cluster.sh start DIR [DATABASE_URL]   prints the service URL (nginx) on its last line;
#                                          without a URL it starts its own PostgreSQL in DIR/pg
#   cluster.sh stop DIR                   stops everything it started and removes DIR
#   cluster.sh kill DIR N                 kill -9 instance N (1 or 2)
#   cluster.sh revive DIR N               starts instance N again on its port
# The instances take the rest of their configuration (VANTORY_* variables)
# from the environment; VANTORY_CLOUD_SERVER names the program
# (default build/server/vantory-cloud-server).
set -euo pipefail
here=$(dirname "$(realpath "$0")")
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|kill|revive DIR ..." >&2; exit 2; }
bin=${VANTORY_CLOUD_SERVER:-$here/../../build/server/vantory-cloud-server}
nginx=$(command -v nginx || echo /usr/sbin/nginx)

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

wait_port() {  # wait_port PORT: until something accepts connections there (10 s at most)
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

start_instance() {  # start_instance N
  local n=$1 port
  port=$(cat "$dir/instance$n.port")
  VANTORY_LISTEN=127.0.0.1:$port VANTORY_DATABASE_URL=$(cat "$dir/database-url") \
    VANTORY_TRUSTED_PROXIES=${VANTORY_TRUSTED_PROXIES:-127.0.0.1} \
    setsid "$bin" >>"$dir/instance$n.log" 2>&1 </dev/null &
  echo $! >"$dir/instance$n.pid"
  wait_port "$port" || { echo "cluster.sh: instance $n did not start:" >&2; tail -20 "$dir/instance$n.log" >&2; return 1; }
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    dir=$(realpath "$dir")
    url=${3:-}
    if [ -z "$url" ]; then
      admin=$(bash "$here/postgres.sh" start "$dir/pg" ${VANTORY_CLUSTER_DURABLE:+--durable})
      psql -q "$admin" -c "CREATE DATABASE vantory" >/dev/null
      url=${admin%/*}/vantory
    fi
    echo "$url" >"$dir/database-url"
    for n in 1 2; do
      free_port >"$dir/instance$n.port"
      start_instance "$n"
    done
    port=$(free_port)
    mkdir -p "$dir/nginx/logs"
    cat >"$dir/nginx.conf" <<CONF
daemon on;
pid $dir/nginx/nginx.pid;
user root;
worker_processes 1;
error_log $dir/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $dir/nginx/body;
  proxy_temp_path $dir/nginx/proxy;
  fastcgi_temp_path $dir/nginx/fastcgi;
  uwsgi_temp_path $dir/nginx/uwsgi;
  scgi_temp_path $dir/nginx/scgi;
  upstream vantory {
    server 127.0.0.1:$(cat "$dir/instance1.port") max_fails=0;
    server 127.0.0.1:$(cat "$dir/instance2.port") max_fails=0;
    keepalive 64;
  }
  server {
    listen 127.0.0.1:$port;
    client_max_body_size 64m;
    location / {
      proxy_pass http://vantory;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
      proxy_request_buffering off;
      proxy_buffering off;
      proxy_read_timeout 1h;
      proxy_next_upstream error timeout non_idempotent;
    }
  }
}
CONF
    "$nginx" -p "$dir/nginx" -c "$dir/nginx.conf" -e "$dir/nginx/logs/error.log" ||
      { echo "cluster.sh: nginx did not start" >&2; exit 1; }
    wait_port "$port"
    echo "http://127.0.0.1:$port"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    if [ -f "$dir/nginx/nginx.pid" ]; then kill "$(cat "$dir/nginx/nginx.pid")" 2>/dev/null || true; fi
    for n in 1 2; do
      if [ -f "$dir/instance$n.pid" ]; then
        pid=$(cat "$dir/instance$n.pid")
        kill "$pid" 2>/dev/null || true
        # Gone, or a zombie nobody reaps (its parent, the shell that started it, has left).
        for _ in $(seq 50); do
          state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null || echo gone)
          [ "$state" = gone ] || [ "$state" = Z ] && break
          sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
      fi
    done
    [ -d "$dir/pg" ] && bash "$here/postgres.sh" stop "$dir/pg"
    rm -rf "$dir"
    ;;
  kill)
    kill -9 "$(cat "$dir/instance${3:?instance number}.pid")"
    ;;
  revive)
    start_instance "${3:?instance number}"
    ;;
  *) echo "usage: $0 start|stop|kill|revive DIR ..." >&2; exit 2 ;;
esac
