#version 330 core
// Flowing plasma in full rainbow colours.
uniform vec2 iResolution;
uniform float iTime;
out vec4 fragColor;

vec3 hue(float h)
{
    return clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
}

void main()
{
    vec2 uv = gl_FragCoord.xy / iResolution.y;
    float t = iTime * 0.8;
    float v = sin(uv.x * 6.0 + t);
    v += sin((uv.y * 5.0 + t) * 0.9);
    v += sin((uv.x * 4.0 + uv.y * 6.0 + t * 1.3));
    vec2 c = uv + vec2(0.6 * sin(t * 0.5), 0.4 * cos(t * 0.7));
    v += sin(sqrt(100.0 * dot(c, c) + 1.0) + t);
    float h = fract(v * 0.25 + iTime * 0.05);
    float bright = 0.55 + 0.45 * sin(v * 3.14159 + t);
    fragColor = vec4(hue(h) * bright, 1.0);
}
